// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ImageRegistry.h"

namespace platform {

// Keeps shared images in a map keyed by their own names; registering a name again replaces the
// earlier image, and null is ignored.
ImageRegistry& ImageRegistry::shared() {
    static ImageRegistry registry;
    return registry;
}

void ImageRegistry::registerImage(std::shared_ptr<const Image> image) {
    if (image) images_.insert_or_assign(image->name(), std::move(image));
}

std::shared_ptr<const Image> ImageRegistry::imageNamed(std::string_view name) const {
    // The map's std::less<> comparator allows this search without building a std::string.
    const auto found = images_.find(name);
    return found != images_.end() ? found->second : nullptr;
}

}  // namespace platform
