#include "WexFoundation/Localization/LocalizedStringResource.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

namespace WexFoundation {

LocalizedStringResource::BundleDescription LocalizedStringResource::BundleDescription::localizationBundle() {
    return {Bundle::wexFoundation()};
}

std::string LocalizedStringResource::localized() const {
    const auto& from = bundle.bundle ? bundle.bundle : Bundle::wexFoundation();
    return from->localizedString(key, defaultValue);
}

} // namespace WexFoundation
