#pragma once

// The two companion replies of a paired iPhone, turned into values: the
// companion-devices reply into one record per Watch (CompanionDeviceUpdate),
// the companion-batteries reply into one battery reading per Watch
// (CompanionBatteryUpdate). Each carries the item's battery diagnostics, which
// say for the four battery properties whether and how they were reported.
//
// One unreadable item does not cost the others: a parse keeps every item it
// could read, in reply order, and lists each item it could not read as a
// failure of its own. A reply without a readable "Devices" list throws.
// Not coded, compared or hashed.

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Base.hpp"

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexIMDClient {

struct CompanionBatteryDiagnostics {
    enum class PropertyState { present, explicitFalse, missing, unsupported, malformed };

    struct Property {
        std::string key{};
        bool rawKeyPresent = false;
        // The reported value as text (a number's digits, a text as itself).
        std::optional<std::string> rawValue{};
        PropertyState state = PropertyState::missing;

        // key{present=true,state=present,value=80}; values other than whole
        // numbers and true/false/yes/no show as <redacted>, none as <nil>.
        std::string description() const;
    };

    // "BatteryCurrentCapacity", "BatteryIsCharging", "ExternalConnected",
    // "FullyCharged", in that order.
    std::vector<Property> properties{};

    // From one item of either reply; never fails. A status "unsupported" in
    // "CompanionPropertyStatuses" wins over what "Battery" holds.
    static CompanionBatteryDiagnostics fromResponse(const ReplyDictionary& item);

    // The four property descriptions joined with ",".
    std::string description() const;
};

std::string_view rawValue(CompanionBatteryDiagnostics::PropertyState state);
std::optional<CompanionBatteryDiagnostics::PropertyState> propertyStateFromRawValue(std::string_view raw);

// An item of a companion reply that could not be read.
struct CompanionItemFailure {
    // Its place in the reply's "Devices" list.
    std::size_t index = 0;
    // The companion's UDID, when its "UDID" could be read.
    std::optional<std::string> udid{};
    CompanionBatteryDiagnostics diagnostics{};
    // The read's error (ReplyError).
    std::exception_ptr error{};

    // "Companion item <index> (<short UDID>): <error text>"; never the full UDID.
    std::string description() const;
};

template <class Update>
struct CompanionParse {
    std::vector<Update> updates{};
    std::vector<CompanionItemFailure> failures{};
};

struct CompanionBatteryUpdate {
    std::string id{}; // the companion's UDID
    // As read, not yet resolved against an earlier reading.
    MobileDeviceBattery battery;
    CompanionBatteryDiagnostics diagnostics{};

    // Per item: "UDID" as text, "Battery" as a dictionary, its battery.
    // Throws the ReplyError of a missing or malformed "Devices".
    static CompanionParse<CompanionBatteryUpdate> list(const ReplyDictionary& companionBatteryResponse);
};

struct CompanionDeviceUpdate {
    // Connection type companion, the parent's UDID as companionParentUDID.
    MobileDevice device;
    CompanionBatteryDiagnostics diagnostics{};

    // Per item: "UDID" as text, then the record read as a paired device's.
    // Throws the ReplyError of a missing or malformed "Devices".
    static CompanionParse<CompanionDeviceUpdate> list(const ReplyDictionary& companionResponse,
                                                      const std::string& parentUDID, WexFoundation::Date refreshedAt);
    // The same parse, with the records alone.
    static CompanionParse<MobileDevice> devices(const ReplyDictionary& companionResponse, const std::string& parentUDID,
                                                WexFoundation::Date refreshedAt);
};

} // namespace WexIMDClient
