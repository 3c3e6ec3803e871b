/*
 * Gathers this computer's identifier, names, model, colour and Bluetooth address into one record
 * and converts it to the general device record. Values that stay fixed are computed at first use
 * and kept for the process, while makeCurrent() reads the computer name each time. The caller
 * fills in the power data; makeDevice() hands it to makeHostBattery(), which decides whether a
 * battery shows and in what state. Encoding, decoding and hashing go through one shared field
 * table.
 */
#include "WexCore/Host/HostDevice.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UUID.hpp"
#include "WexClassic/Host/BluetoothHost.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/host/MachineID.hpp"

#include <algorithm>
#include <charconv>

namespace WexFoundation {

// The one table behind encode(), decode() and the hash. A member left out here would still count
// in ==, but would be neither encoded nor hashed, and changing a key text changes the encoded
// form.
template <>
struct Coding::RecordFields<WexCore::HostDevice> {
    using R = WexCore::HostDevice;
    static constexpr auto table = fields(field("id", &R::id), field("name", &R::name),
                                         field("marketingName", &R::marketingName), field("model", &R::model),
                                         field("colorCode", &R::colorCode), field("address", &R::address),
                                         field("powerData", &R::powerData));
};

} // namespace WexFoundation

namespace WexCore {

namespace {

using WexFoundation::Battery;
using WexFoundation::PowerSourceData;

// Changing this text would give a new identifier to machines that rely on the stored UUID.
constexpr const char* kFallbackHostDeviceIDKey = "FallbackHostDeviceID";

// This product's application ID for the machine-specific identifier: the
// first 16 bytes of the SHA-256 of its host-device identifier.
std::array<std::uint8_t, 16> applicationID() {
    // The name feeds the hash, so altering it changes the identifier of machines that have a
    // machine ID.
    const auto name = WexBase::BuildIdentity::identifier("WexCore.HostDevice");
    const auto digest = platform::crypto::sha256(
        platform::crypto::ByteView(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    std::array<std::uint8_t, 16> id{};
    std::copy_n(digest.begin(), id.size(), id.begin());
    return id;
}

struct OnceValues {
    std::optional<std::string> marketingName = WexFoundation::WCGetDeviceMarketingName();
    std::int64_t colorCode = enclosureColorCode(WexFoundation::WCGetDeviceEnclosureColor());
    // No address, or an exception while asking, gives the invalid address, and that result is kept
    // until the process ends. Without the catch the exception would leave makeCurrent().
    WexFoundation::WCBluetoothAddress address = [] {
        try {
            return WexClassic::BluetoothHost::shared(platform::dispatch::mainQueue())
                ->retrieveLocalAddress()
                .value_or(WexFoundation::WCBluetoothAddress::invalid());
        } catch (const std::exception&) {
            return WexFoundation::WCBluetoothAddress::invalid();
        }
    }();
};

const OnceValues& onceValues() {
    // The first call does the reading; threads that arrive meanwhile wait for it, as the language
    // guarantees for a static local.
    static const OnceValues values;
    return values;
}

} // namespace

std::optional<std::string> appSpecificMachineID() { return platform::host::appSpecificMachineID(applicationID()); }

// Tries the machine ID, then a stored text, then a new UUID added if the key is absent, then a
// replacement for an unusable value. Each step is reached only when the one before gave no usable
// text.
std::string hostSerialNumber(const std::optional<std::string>& machineID, platform::defaults::Defaults& suite) {
    if (machineID) return *machineID;
    if (const auto stored = suite.value(kFallbackHostDeviceIDKey)) {
        if (const auto* text = stored->stringValue(); text && !text->empty()) return *text;
    }
    // Decided under the suite's lock, so processes starting together agree.
    const auto kept = suite.addValueIfAbsent(WexBase::Value(WexBase::UUID().uuidString()), kFallbackHostDeviceIDKey);
    if (const auto* text = kept.stringValue(); text && !text->empty()) return *text;
    // A stored value that is no text: replace it under the lock as well.
    const auto replaced = suite.modifyValue(kFallbackHostDeviceIDKey, [](const std::optional<WexBase::Value>& current) {
        // Looked at again under the lock: another process may have stored a usable text since the
        // reads above, and that one must win or the two would disagree.
        if (current && current->stringValue() && !current->stringValue()->empty()) return current;
        return std::optional<WexBase::Value>(WexBase::UUID().uuidString());
    });
    // The last resort is a UUID that is not stored, so a second call could return another one.
    return replaced && replaced->stringValue() ? *replaced->stringValue() : WexBase::UUID().uuidString();
}

const std::string& HostDevice::serialNumber() {
    // Computed at the first call and then fixed, so even an identifier that could not be stored
    // stays the same within the process.
    static const std::string serial = hostSerialNumber(appSpecificMachineID(), WexFoundation::wexloGroupDefaults());
    return serial;
}

std::int64_t enclosureColorCode(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    std::string_view digits = *text;
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) digits.remove_prefix(1);
    // The sign is gone by now, so "-", "+-7" and " 7" all give 0, while "+7" and "-7" go on to 7
    // and -7.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    // from_chars takes the minus sign, not the plus.
    const std::string number = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Catches digits beyond the range: 9223372036854775808 is one too large and gives 0, while the
    // same digits with a minus just fit.
    if (error != std::errc{} || end != number.data() + number.size()) return 0;
    return value;
}

HostDevice HostDevice::makeCurrent() {
    const auto& once = onceValues();
    const auto computerName = WexFoundation::ProcessInfo::computerName().value_or("");
    // The values are matched to the members by position, so their order must follow the
    // declaration; swapping two texts would still compile. Without a marketing name the computer
    // name stands in.
    return HostDevice{serialNumber(),
                      computerName,
                      once.marketingName.value_or(computerName),
                      WexFoundation::ProcessInfo::machineProductType(),
                      once.colorCode,
                      once.address,
                      std::nullopt};
}

WexFoundation::Device HostDevice::makeDevice() const {
    return makeDevice(platform::defaults::Defaults::standard().boolForKey("WCEnableUPSBatteryDisplay").value_or(false));
}

WexFoundation::Device HostDevice::makeDevice(bool showUPS) const {
    std::vector<Battery> batteries;
    // Without power data, or with a UPS that is not to be shown, the list stays empty and the
    // device has no battery.
    if (auto battery = makeHostBattery(powerData, showUPS)) batteries.push_back(std::move(*battery));
    return WexFoundation::Device{.source = WexFoundation::DeviceSource::local(),
                                 .kind = WexFoundation::DeviceKind::host,
                                 .id = id,
                                 .brand = "Dovez",
                                 .marketingName = marketingName,
                                 .updatedAt = {WexBase::Date::now()},
                                 .name = name,
                                 .model = model,
                                 .colorCode = colorCode,
                                 .batteries = std::move(batteries),
                                 .needsSetup = false,
                                 .isPaired = true,
                                 .address = address.dataRepresentation()};
}

std::optional<Battery> makeHostBattery(const std::optional<PowerSourceData>& powerData, bool showUPS) {
    if (!powerData) return std::nullopt;
    // Whatever is not an internal battery counts as a UPS here; batteryIsUPS() draws the line in
    // the same place, and the two must stay in step.
    if (!showUPS && powerData->batteryType != PowerSourceData::BatteryType::internalBattery) return std::nullopt;
    // The level worked out next is a fraction, not a percentage: 45 of 60 gives 0.75.
    const auto& data = *powerData;
    // A source without a usable maximum reads as empty rather than dividing by it.
    const double level = data.maxCapacity > 0
                             ? static_cast<double>(data.currentCapacity) / static_cast<double>(data.maxCapacity)
                             : 0.0;
    // Remains the answer when optimized charging is off and the source state is neither AC nor
    // battery.
    auto chargeState = Battery::ChargeState::discharging;
    // Comes first, so that engaged optimized charging is reported whatever the source state and
    // isCharging say.
    if (data.isOptimizedChargingEngaged) {
        chargeState = Battery::ChargeState::smartChargingEngaged;
    } else if (data.powerSourceState == PowerSourceData::State::AC) {
        // On AC without charging the computer runs from the adapter, which is kept apart from
        // discharging.
        chargeState = data.isCharging ? Battery::ChargeState::charging : Battery::ChargeState::powerAdapter;
    } else if (data.powerSourceState == PowerSourceData::State::battery) {
        chargeState = data.isCharging ? Battery::ChargeState::charging : Battery::ChargeState::discharging;
    }
    std::optional<Battery::TimeRemaining> timeRemaining;
    // A time to empty, when present, settles the matter even if it is below 1: 0 minutes to empty
    // with 40 to full gives no estimate, not a charge of 40.
    if (data.timeToEmptyInMinutes) {
        if (*data.timeToEmptyInMinutes >= 1) timeRemaining = Battery::TimeRemaining::discharge(*data.timeToEmptyInMinutes);
    } else if (data.timeToFullChargeInMinutes) {
        if (*data.timeToFullChargeInMinutes >= 1) timeRemaining = Battery::TimeRemaining::charge(*data.timeToFullChargeInMinutes);
    }
    // The power data goes along whole in the host statistics, where batteryIsUPS() later finds the
    // battery type.
    Battery battery(Battery::Position::main, level, chargeState,
                    data.isLowPowerModeEnabled ? std::optional(Battery::SpecialPowerState::lowPowerMode) : std::nullopt,
                    Battery::HostStatistics{data, timeRemaining});
    battery.timeRemaining = std::nullopt; // the host's estimate lives in hostStatistics only
    return battery;
}

std::optional<Battery> makeHostBattery(const std::optional<PowerSourceData>& powerData) {
    const bool showUPS = platform::defaults::Defaults::standard().boolForKey("WCEnableUPSBatteryDisplay").value_or(false);
    return makeHostBattery(powerData, showUPS);
}

bool batteryIsUPS(const WexFoundation::Device& device) {
    if (device.kind != WexFoundation::DeviceKind::host && device.kind != WexFoundation::DeviceKind::mac) return false;
    // The count is tested first because front() needs a non-empty list, and the statistics before
    // they are dereferenced below.
    if (device.batteries.size() != 1 || !device.batteries.front().hostStatistics) return false;
    return device.batteries.front().hostStatistics->powerSourceData.batteryType !=
           PowerSourceData::BatteryType::internalBattery;
}

void HostDevice::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

HostDevice HostDevice::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<HostDevice>(decoder);
}

} // namespace WexCore

// The table's fields are also compared by ==, so equal records hash alike, as unordered containers
// require.
std::size_t std::hash<WexCore::HostDevice>::operator()(const WexCore::HostDevice& device) const noexcept {
    return WexFoundation::Coding::hashFields(device);
}
