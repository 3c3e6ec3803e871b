#pragma once

// The package of the app intents WexUI declares; the programs that serve them
// include it in their own package.

#include "platform/intents/AppIntentsPackage.hpp"

namespace WexUI {

class WexUIAppIntentsPackage final : public platform::intents::AppIntentsPackage {
public:
    // The one package value; packages hold no state.
    static const WexUIAppIntentsPackage& package() {
        static const WexUIAppIntentsPackage instance;
        return instance;
    }
    std::string_view name() const override { return "WexUIAppIntentsPackage"; }
};

} // namespace WexUI
