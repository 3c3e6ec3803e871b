/*
 * Chooses an entity's display image from the two icon accessors its subclass supplies.
 */
#include "WexloWidgetKitExtension/Entities/AppEntityIconContainer.hpp"

namespace WexloWidgetKitExtension {

std::optional<platform::intents::DisplayImage> AppEntityIconContainer::displayRepresentationImage() const {
    // Only presence is tested, so a symbol name that is present but empty still wins over the
    // picture.
    if (const auto& symbol = iconAssetSystemImageName()) return platform::intents::DisplayImage::symbol(*symbol);
    if (const auto& data = iconAssetData()) return platform::intents::DisplayImage::picture(*data, true);
    return std::nullopt;
}

} // namespace WexloWidgetKitExtension
