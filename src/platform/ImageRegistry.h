// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Image.h"

namespace platform {

// The application's images by name, filled by the front end at start.
class ImageRegistry {
public:
    static ImageRegistry& shared();

    void registerImage(std::shared_ptr<const Image> image);
    // None when no image of that name was registered.
    std::shared_ptr<const Image> imageNamed(std::string_view name) const;
    void clear() { images_.clear(); }

private:
    std::map<std::string, std::shared_ptr<const Image>, std::less<>> images_;
};

}  // namespace platform
