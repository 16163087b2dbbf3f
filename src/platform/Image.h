// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace platform {

// A picture known by name. The core holds no pixels: a view layer registers
// subclasses that carry its own image type.
class Image {
public:
    explicit Image(std::string name) : name_(std::move(name)) {}
    virtual ~Image() = default;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

}  // namespace platform
