#include "mobile-device-client/Device/CompanionUpdates.hpp"

#include "mobile-device-client/Replies/DecimalInteger.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace WexIMDClient {

using namespace WexIMD;
using State = CompanionBatteryDiagnostics::PropertyState;

namespace {

constexpr std::array<std::string_view, 4> kBatteryProperties{kIMDBatteryCurrentCapacity, kIMDBatteryIsCharging,
                                                            kIMDExternalConnected, kIMDFullyCharged};

// A value as the platform describes it: numbers in decimal, text as itself.
std::string rendered(const WexBase::Value& value) {
    if (const auto* text = value.stringValue()) return *text;
    if (auto integer = value.integerValue()) return std::to_string(*integer);
    if (auto number = value.unsignedValue()) return std::to_string(*number);
    if (auto flag = value.boolValue()) return *flag ? "1" : "0";
    if (auto real = value.doubleValue()) return fmt::format("{}", *real);
    return value.description();
}

std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string shownValue(const std::optional<std::string>& raw) {
    if (!raw) return "<nil>";
    if (auto number = parseDecimalInteger<std::int64_t>(*raw)) return std::to_string(*number);
    const std::string lower = lowercased(*raw);
    if (lower == "true" || lower == "false" || lower == "yes" || lower == "no") return lower;
    return "<redacted>";
}

std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WexBase::Error& caught) {
        return caught.errorDescription();
    } catch (const std::exception& caught) {
        return caught.what();
    }
}

// Reads every item of "Devices" with readItem, keeping the good ones and
// listing the bad ones.
template <class Update, class ReadItem>
CompanionParse<Update> parseItems(const ReplyDictionary& response, ReadItem readItem) {
    CompanionParse<Update> parse;
    const auto items = read<std::vector<ReplyDictionary>>(response, kIMDDevicesKey);
    for (std::size_t index = 0; index < items.size(); ++index) {
        const auto& item = items[index];
        std::optional<std::string> udid;
        try {
            udid = read<std::string>(item, kIMDDeviceListItemUDID);
            parse.updates.push_back(readItem(item, *udid));
        } catch (const ReplyError&) {
            parse.failures.push_back(
                {index, udid, CompanionBatteryDiagnostics::fromResponse(item), std::current_exception()});
        }
    }
    return parse;
}

} // namespace

std::string_view rawValue(State state) {
    switch (state) {
    case State::present: return "present";
    case State::explicitFalse: return "explicitFalse";
    case State::missing: return "missing";
    case State::unsupported: return "unsupported";
    case State::malformed: return "malformed";
    }
    return "";
}

std::optional<State> propertyStateFromRawValue(std::string_view raw) {
    for (const auto state : {State::present, State::explicitFalse, State::missing, State::unsupported, State::malformed}) {
        if (rawValue(state) == raw) return state;
    }
    return std::nullopt;
}

CompanionBatteryDiagnostics CompanionBatteryDiagnostics::fromResponse(const ReplyDictionary& item) {
    const auto* batteryValue = item.find(kIMDDeviceInfoBattery);
    const ReplyDictionary battery =
        batteryValue != nullptr && batteryValue->dictionaryValue() ? *batteryValue->dictionaryValue() : ReplyDictionary{};
    const auto* statusesValue = item.find(kIMDCompanionPropertyStatuses);
    const ReplyDictionary* statuses = statusesValue != nullptr ? statusesValue->dictionaryValue() : nullptr;
    if (statuses != nullptr) {
        for (const auto& entry : *statuses) {
            if (entry.value.stringValue() == nullptr) statuses = nullptr;
            if (statuses == nullptr) break;
        }
    }

    CompanionBatteryDiagnostics diagnostics;
    for (const auto key : kBatteryProperties) {
        Property property;
        property.key = std::string(key);
        const auto* value = battery.find(key);
        property.rawKeyPresent = value != nullptr;
        if (value != nullptr) property.rawValue = rendered(*value);
        const auto* status = statuses != nullptr ? statuses->find(key) : nullptr;
        if (status != nullptr && *status->stringValue() == kIMDCompanionPropertyStatusUnsupported) {
            property.state = State::unsupported;
        } else if (value == nullptr) {
            property.state = State::missing;
        } else {
            try {
                if (key == kIMDBatteryCurrentCapacity) {
                    (void)readNumber<std::int64_t>(battery, key);
                    property.state = State::present;
                } else {
                    property.state = readBool(battery, key) ? State::present : State::explicitFalse;
                }
            } catch (const ReplyError&) {
                property.state = State::malformed;
            }
        }
        diagnostics.properties.push_back(std::move(property));
    }
    return diagnostics;
}

std::string CompanionBatteryDiagnostics::Property::description() const {
    return fmt::format("{}{{present={},state={},value={}}}", key, rawKeyPresent, WexIMDClient::rawValue(state), shownValue(rawValue));
}

std::string CompanionBatteryDiagnostics::description() const {
    std::string text;
    for (const auto& property : properties) {
        if (!text.empty()) text += ",";
        text += property.description();
    }
    return text;
}

std::string CompanionItemFailure::description() const {
    return fmt::format("Companion item {} ({}): {}", index, udid ? WexFoundation::shortMobileDeviceUDID(*udid) : "no UDID",
                       errorText(error));
}

CompanionParse<CompanionBatteryUpdate> CompanionBatteryUpdate::list(const ReplyDictionary& response) {
    return parseItems<CompanionBatteryUpdate>(response, [](const ReplyDictionary& item, const std::string& udid) {
        const auto battery = MobileDeviceBattery::fromBatteryInfo(read<ReplyDictionary>(item, kIMDDeviceInfoBattery));
        return CompanionBatteryUpdate{udid, battery, CompanionBatteryDiagnostics::fromResponse(item)};
    });
}

CompanionParse<CompanionDeviceUpdate> CompanionDeviceUpdate::list(const ReplyDictionary& response,
                                                                  const std::string& parentUDID,
                                                                  WexFoundation::Date refreshedAt) {
    return parseItems<CompanionDeviceUpdate>(response, [&](const ReplyDictionary& item, const std::string& udid) {
        auto device = MobileDevice::fromDeviceInfo(udid, MobileDeviceConnectionType::companion, item, refreshedAt, parentUDID);
        return CompanionDeviceUpdate{std::move(device), CompanionBatteryDiagnostics::fromResponse(item)};
    });
}

CompanionParse<MobileDevice> CompanionDeviceUpdate::devices(const ReplyDictionary& response,
                                                            const std::string& parentUDID,
                                                            WexFoundation::Date refreshedAt) {
    auto parse = list(response, parentUDID, refreshedAt);
    CompanionParse<MobileDevice> devices{{}, std::move(parse.failures)};
    for (auto& update : parse.updates) devices.updates.push_back(std::move(update.device));
    return devices;
}

} // namespace WexIMDClient
