/*
 * Creates deferred texts from the product table and resolves them anew at each call, caching
 * nothing.
 */
#include "WexFoundation/Localization/LocalizedStringResource.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Localization/LocalizedStringTable.hpp"

#include <stdexcept>

namespace WexFoundation {

LocalizedStringResource::BundleDescription LocalizedStringResource::BundleDescription::localizationBundle() {
    return {Bundle::wexFoundation()};
}

// Searches linearly, so the first of any duplicate keys wins; the strings are copied out of the
// table.
LocalizedStringResource LocalizedStringResource::tableEntry(std::string_view key) {
    for (const auto& entry : localizedStringEntries()) {
        if (entry.key == key) return {std::string(entry.key), std::string(entry.defaultValue)};
    }
    throw std::out_of_range("No localized string has the key " + std::string(key));
}

std::string LocalizedStringResource::localized() const {
    // A null bundle falls back to the framework's. The const reference keeps the conditional's
    // temporary alive.
    const auto& from = bundle.bundle ? bundle.bundle : Bundle::wexFoundation();
    return from->localizedString(key, defaultValue);
}

} // namespace WexFoundation
