#pragma once

// A snapshot of the user's settings from three defaults domains, as the
// preferences-dump diagnosis step attaches it. Each byte field is one
// archive of a domain (empty when the domain is unavailable); this library
// never looks into them.
//
// Keyed form, in this order: "isUsingCloud", "syncedDefaults",
// "appGroupDefaults", "helperDefaults", "batteryAlerts" (left out while
// absent); in JSON the bytes are standard Base64 text.

#include "WexBase/Data.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <optional>

namespace TellkitCore {

class PreferencesDump {
public:
    PreferencesDump(bool isUsingCloud, WexBase::Data syncedDefaults, WexBase::Data appGroupDefaults,
                    WexBase::Data helperDefaults, std::optional<WexBase::Data> batteryAlerts = std::nullopt);

    bool isUsingCloud() const { return isUsingCloud_; }
    const WexBase::Data& syncedDefaults() const { return syncedDefaults_; }
    const WexBase::Data& appGroupDefaults() const { return appGroupDefaults_; }
    const WexBase::Data& helperDefaults() const { return helperDefaults_; }

    // Absent as made; the producer never sets it.
    std::optional<WexBase::Data> batteryAlerts;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static PreferencesDump decode(WexFoundation::Coding::KeyedDecoder& decoder);

private:
    friend struct WexFoundation::Coding::RecordFields<PreferencesDump>;

    bool isUsingCloud_;
    WexBase::Data syncedDefaults_;
    WexBase::Data appGroupDefaults_;
    WexBase::Data helperDefaults_;
};

} // namespace TellkitCore
