#pragma once

// The helper's package of app intents: it includes exactly WexUI's package,
// so the helper serves the app intents WexUI declares.

#include "WexUI/AppIntents/WexUIAppIntentsPackage.hpp"

namespace WexloHelper {

class WexloHelperAppIntentsPackage final : public platform::intents::AppIntentsPackage {
public:
    std::string_view name() const override { return "WexloHelperAppIntentsPackage"; }
    std::vector<const platform::intents::AppIntentsPackage*> includedPackages() const override {
        return {&WexUI::WexUIAppIntentsPackage::package()};
    }
};

} // namespace WexloHelper
