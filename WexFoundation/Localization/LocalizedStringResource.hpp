#pragma once

// A localized text that is looked up when it is shown, not when it is made:
// the titles and display names that the widget extension's app intents hand
// to the system. Unlike the text table, it is not kept.

#include <memory>
#include <string>
#include <string_view>

namespace WexFoundation {

class Bundle;

struct LocalizedStringResource {
    // Names the bundle in which the resource is looked up.
    struct BundleDescription {
        std::shared_ptr<const Bundle> bundle;

        // Always the foundation framework's own bundle, never the replaceable
        // localization bundle: the widget extension points that one at its own.
        static BundleDescription localizationBundle();
    };

    std::string key;
    std::string defaultValue;
    BundleDescription bundle = BundleDescription::localizationBundle();

    // The resource of the product table's entry with that key (its English
    // default included); throws std::out_of_range for a key the table lacks.
    static LocalizedStringResource tableEntry(std::string_view key);

    // The text in the process's language now.
    std::string localized() const;
};

} // namespace WexFoundation
