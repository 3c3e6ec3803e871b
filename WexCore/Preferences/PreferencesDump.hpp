#pragma once

// The preferences section of a feedback report: whether iCloud is in use and
// the whole contents of the three settings domains the product uses, each as
// one binary property list (empty when the domain could not be read). Keyed
// form: the field names as keys, batteryAlerts left out while absent.

#include "WexFoundation/Coding/Forward.hpp"

#include "WexBase/Data.hpp"

#include <optional>

namespace WexCore {

struct PreferencesDump {
    bool isUsingCloud = false;
    WexBase::Data syncedDefaults{};
    WexBase::Data appGroupDefaults{};
    WexBase::Data helperDefaults{};
    std::optional<WexBase::Data> batteryAlerts{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static PreferencesDump decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const PreferencesDump&, const PreferencesDump&) = default;
};

} // namespace WexCore
