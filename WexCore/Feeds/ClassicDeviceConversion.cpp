/*
 * Turns a classic Bluetooth device into a Device record. makeDevice infers the kind, then hands
 * over to headsetRecord or accessoryRecord, and both build on the fields that commonFields fills
 * in. Kind and model code depend on each other: the inference looks up accessories by
 * headsetModelCode, while thirdPartyModelCode runs the inference to choose its form. Battery
 * levels are handled as fractions of full, and a level of zero or less counts as not reported.
 */
#include "WexCore/Feeds/ClassicDeviceConversion.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace WexCore {

using WexClassic::BluetoothClassicDevice;
using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::ClassicAccessoryCategory;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::HeadsetStatus;
using WexFoundation::LocalizedStrings;

namespace {

const platform::log::Logger& conversionLog() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "Device+Classic");
    return logger;
}

// The fixed category table.
std::optional<DeviceKind> kindForCategory(ClassicAccessoryCategory category) {
    switch (category) {
    case ClassicAccessoryCategory::headphone:
    case ClassicAccessoryCategory::headset:
        return DeviceKind::headset;
    case ClassicAccessoryCategory::gameController:
    case ClassicAccessoryCategory::keyboard:
    case ClassicAccessoryCategory::trackpad:
    case ClassicAccessoryCategory::mouse:
        return DeviceKind::accessory;
    // Categories outside the table give no kind here, which lets inferredDeviceKind go on to its
    // knowledge lookups.
    default:
        return std::nullopt;
    }
}

bool readHeadsetKindInference() {
    // Read on the first call and kept for the life of the process, so a later change of the
    // default has no effect until a restart. The setting is a disable switch: unset falls back to
    // false, which is negated, so the inference is on.
    static const bool enabled =
        !platform::defaults::Defaults::standard().boolForKey("WMDisableClassicHeadsetKindInference").value_or(false);
    return enabled;
}

std::string dovezModelCode(const BluetoothClassicDevice& device) { return fmt::format("Device1,{}", device.productID); }

// The trimmed text, unless it is empty or the device's own address.
std::optional<std::string> usableText(const std::optional<std::string>& text, const BluetoothClassicDevice& device) {
    if (!text) return std::nullopt;
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text->find_first_not_of(blanks);
    if (first == std::string::npos) return std::nullopt;
    // At least one non-blank character exists here, so the search from the end cannot fail. For "
    // \tKeys\n" first is 2 and the last non-blank is 5, giving a length of 4.
    std::string trimmed = text->substr(first, text->find_last_not_of(blanks) - first + 1);
    // A name that only spells the device's own address tells the user nothing, so it counts as
    // missing and the caller tries its next source. The comparison is on parsed bytes, not on
    // text; text that doesn't parse as an address is kept.
    const auto asAddress = WexFoundation::macAddressData(trimmed);
    if (asAddress && *asAddress == device.address.dataRepresentation()) return std::nullopt;
    return trimmed;
}

std::optional<ChargingCase> chargingCase(const BluetoothClassicDevice& device,
                                         const std::optional<WexFoundation::HeadsetProperties>& properties) {
    // Unknown properties don't rule a case out; then the reported case level alone decides.
    if (properties && !properties->hasChargingCase) return std::nullopt;
    const double caseLevel = device.batteryLevelCase.value();
    if (caseLevel <= 0) return std::nullopt;
    if (!device.isPaired) return ChargingCase(0, ChargingCase::LEDColor::white, ChargingCase::LEDStatus::blinking, false);
    const double left = device.batteryLevelLeft.value();
    const double right = device.batteryLevelRight.value();
    bool green = false;
    // A level above 1.0 is no fraction of full, so the light follows the buds instead: one bud at
    // 0.9 or more is enough for green, while 0.8 on both gives orange.
    if (caseLevel > 1.0) {
        green = left >= 0.9 || right >= 0.9;
    } else {
        // Zero means the bud reports no level, so it must not count as low. With the case at 0.95
        // and not charging, buds at 0 and 0.5 give green, but 0 and 0.2 give orange. While the
        // case is charging, 0.95 stays orange and only 1.0 turns green.
        const auto isLow = [](double level) { return level != 0 && level <= 0.2; };
        green = caseLevel >= 0.9 && !isLow(left) && !isLow(right) &&
                (caseLevel >= 1.0 || device.batteryStateCase != BluetoothClassicDevice::BatteryState::charging);
    }
    return ChargingCase(0, green ? ChargingCase::LEDColor::green : ChargingCase::LEDColor::orange,
                        ChargingCase::LEDStatus::on, false);
}

// The right bud is the primary one.
HeadsetStatus headsetStatus(const BluetoothClassicDevice& device) {
    HeadsetStatus status{};
    if (device.batteryLevelRight.value() > 0) status.insert(HeadsetStatus::primary);
    if (device.batteryLevelLeft.value() > 0) status.insert(HeadsetStatus::secondary);
    const auto& state = device.headsetState;
    // Presence comes from the battery levels and still holds, but an unreliable placement is left
    // out rather than reported.
    if (!state.isBudStateReliable) return status;
    const auto holds = [](const std::vector<BudState>& buds, BudState bud) {
        return std::find(buds.begin(), buds.end(), bud) != buds.end();
    };
    // In-case is tested first, so a bud listed in both places counts as in the case and never gets
    // both flags.
    if (holds(state.inCaseState, BudState::right)) {
        status.insert(HeadsetStatus::primaryInCase);
    } else if (holds(state.inEarState, BudState::right)) {
        status.insert(HeadsetStatus::primaryInEar);
    }
    if (holds(state.inCaseState, BudState::left)) {
        status.insert(HeadsetStatus::secondaryInCase);
    } else if (holds(state.inEarState, BudState::left)) {
        status.insert(HeadsetStatus::secondaryInEar);
    }
    return status;
}

} // namespace

bool isDovezVendor(const BluetoothClassicDevice& device) { return device.vendor.isDovez(); }

std::string thirdPartyHeadsetModelCode(const BluetoothClassicDevice& device) {
    return fmt::format("{}{}-Device1,{}", Device::thirdPartyDeviceModelPrefix, device.vendor.id, device.productID);
}

std::string headsetModelCode(const BluetoothClassicDevice& device) {
    // inferredDeviceKind uses this code as its lookup key, so it must not depend on the inferred
    // kind. Calling modelCode here instead would recurse without end for other vendors' devices.
    return isDovezVendor(device) ? dovezModelCode(device) : thirdPartyHeadsetModelCode(device);
}

std::string genericMarketingName(const BluetoothClassicDevice& device) {
    // Starts on the brand-only wording, so categories the switch doesn't name still get a
    // marketing name.
    const std::string* format = &LocalizedStrings::loc_GenericMarketingNameWithBrandFormat();
    switch (device.category) {
    case ClassicAccessoryCategory::gameController:
        format = &LocalizedStrings::loc_GenericGameControllerMarketingNameWithBrandFormat();
        break;
    case ClassicAccessoryCategory::headphone:
    case ClassicAccessoryCategory::headset:
        format = &LocalizedStrings::loc_GenericHeadsetMarketingNameWithBrandFormat();
        break;
    case ClassicAccessoryCategory::keyboard:
        format = &LocalizedStrings::loc_GenericKeyboardMarketingNameWithBrandFormat();
        break;
    case ClassicAccessoryCategory::trackpad:
        format = &LocalizedStrings::loc_GenericTrackpadMarketingNameWithBrandFormat();
        break;
    case ClassicAccessoryCategory::mouse:
        format = &LocalizedStrings::loc_GenericMouseMarketingNameWithBrandFormat();
        break;
    default:
        break;
    }
    return WexFoundation::FormatString::format(*format, device.vendor.localizedBrandName);
}

// Members are initialized in the order the class declares them, whatever the order here.
// knowledge_ and headsetKindInference_ must therefore be declared before options_, or they would
// read options that have already been moved from.
ClassicDeviceConversion::ClassicDeviceConversion(Options options)
    : knowledge_(options.knowledge), headsetKindInference_(options.headsetKindInference.value_or(readHeadsetKindInference())),
      options_(std::move(options)) {
    // The other methods dereference knowledge_ without a check, so a null one is refused here.
    if (!knowledge_) throw std::invalid_argument("ClassicDeviceConversion needs the device knowledge");
}

// Goes from the strongest evidence to the weakest, and the first match wins: the reported
// category, the accessory knowledge, the headset knowledge, then the power source.
std::optional<DeviceKind> ClassicDeviceConversion::inferredDeviceKind(const BluetoothClassicDevice& device) const {
    if (auto kind = kindForCategory(device.category)) return kind;
    if (knowledge_->accessoryDeviceInfo(headsetModelCode(device))) return DeviceKind::accessory;
    if (isDovezVendor(device) && knowledge_->headsetProperties(device.productID)) {
        // With the inference switched off, a known headset without a telling category ends with no
        // kind. Returning here also keeps it from being taken for an accessory by the power-source
        // test below.
        if (headsetKindInference_) return DeviceKind::headset;
        return std::nullopt;
    }
    // Applies only to the unknown category; a device that doesn't say whether it is backed by a
    // power source counts as not backed.
    if (device.category == ClassicAccessoryCategory::unknown && device.isAccessoryPowerSourceBacked.value_or(false))
        return DeviceKind::accessory;
    return std::nullopt;
}

std::string ClassicDeviceConversion::thirdPartyModelCode(const BluetoothClassicDevice& device) const {
    // Only an inferred accessory gets the "Peripheral" part: product 5 ends in
    // "-PeripheralDevice1,5" as an accessory and in "-Device1,5" as a headset or when no kind is
    // inferred.
    const bool accessory = inferredDeviceKind(device) == DeviceKind::accessory;
    return fmt::format("{}{}-{}Device1,{}", Device::thirdPartyDeviceModelPrefix, device.vendor.id,
                       accessory ? "Peripheral" : "", device.productID);
}

std::string ClassicDeviceConversion::modelCode(const BluetoothClassicDevice& device) const {
    return isDovezVendor(device) ? dovezModelCode(device) : thirdPartyModelCode(device);
}

std::optional<Device> ClassicDeviceConversion::makeDevice(const BluetoothClassicDevice& device,
                                                          bool allowUnsupportedDevices) const {
    const auto kind = inferredDeviceKind(device);
    if (kind == DeviceKind::headset) return headsetRecord(device);
    // When the caller allows unsupported devices, one without any inferred kind is recorded as an
    // accessory; otherwise it is logged and dropped.
    if (kind == DeviceKind::accessory || (!kind && allowUnsupportedDevices)) return accessoryRecord(device);
    if (!kind) {
        conversionLog().error(fmt::format("Couldn't infer kind for classic device with category {}: {} (<redacted>)",
                                          WexFoundation::description(device.category), device.id));
        return std::nullopt;
    }
    conversionLog().debug(fmt::format("Unimplemented classic device kind {}. Device: {} (<redacted>)",
                                      WexFoundation::caseName(*kind), device.id));
    return std::nullopt;
}

Device ClassicDeviceConversion::commonFields(const BluetoothClassicDevice& device) const {
    Device record{.source = WexFoundation::DeviceSource::local(), .id = device.id};
    record.productId = device.productID;
    // The options can supply the clock; without one the current date is used.
    record.updatedAt = {options_.now ? options_.now() : WexBase::Date::now()};
    record.needsSetup = !device.isPaired;
    record.isPaired = device.isPaired;
    record.address = device.address.dataRepresentation();
    record.isConnectedToHost = device.isConnected;
    record.isBLEDevice = false;
    record.classicCategory = device.category;
    record.classicCategoryOrigin = device.categoryOrigin;
    record.classicVendor = device.vendor;
    return record;
}

std::optional<Device> ClassicDeviceConversion::headsetRecord(const BluetoothClassicDevice& device) const {
    // Infers the kind again, so a direct call with a device that is no headset gives nothing
    // instead of a mislabelled record.
    if (inferredDeviceKind(device) != DeviceKind::headset) return std::nullopt;
    Device record = commonFields(device);
    record.kind = DeviceKind::headset;
    std::optional<WexFoundation::HeadsetProperties> properties;
    if (isDovezVendor(device)) {
        // Product IDs are assigned by each vendor, so this lookup is limited to one vendor;
        // another vendor's device could carry the same number. Without properties, the brand and
        // marketing name below come from the vendor and category.
        properties = knowledge_->headsetProperties(device.productID);
        record.model = knowledge_->effectiveModel(dovezModelCode(device));
    } else {
        record.model = knowledge_->effectiveModel(thirdPartyModelCode(device));
    }
    record.brand = properties ? properties->brand : device.vendor.localizedBrandName;
    record.marketingName = properties ? properties->marketingName : genericMarketingName(device);
    record.name = device.name;
    record.colorCode = device.colorCode;
    if (properties) {
        // The override table is keyed by the decimal text of the color code, so code 5 is looked
        // up as "5". Without a match the device's own code stays.
        const auto mapped = properties->colorCodeOverrides.find(std::to_string(device.colorCode));
        if (mapped != properties->colorCodeOverrides.end()) record.colorCode = mapped->second;
    }
    const auto charging = BluetoothClassicDevice::BatteryState::charging;
    const auto addBattery = [&](Battery::Position position, double level, BluetoothClassicDevice::BatteryState state) {
        // Skips a battery without a reported level, so the record holds no entry for it rather
        // than one that looks empty. The order of the calls below sets the order in the record:
        // case, left, right, main.
        if (level > 0) record.batteries.emplace_back(position, level, state == charging);
    };
    addBattery(Battery::Position::chargingCase, device.batteryLevelCase.value(), device.batteryStateCase);
    addBattery(Battery::Position::leftBud, device.batteryLevelLeft.value(), device.batteryStateLeft);
    addBattery(Battery::Position::rightBud, device.batteryLevelRight.value(), device.batteryStateRight);
    addBattery(Battery::Position::main, device.batteryLevelMain.value(), device.batteryStateMain);
    record.chargingCase = chargingCase(device, properties);
    record.status = headsetStatus(device);
    const auto& state = device.headsetState;
    record.audioState = state.streamState == WexClassic::BluetoothClassicHeadsetState::StreamState::streaming
                            ? Device::AudioState::listening
                            : Device::AudioState::idle;
    record.currentListeningMode = state.listeningMode;
    // These lists are copied as reported, without the isBudStateReliable test that headsetStatus
    // applies to the status flags.
    record.setInEarState({state.inEarState.begin(), state.inEarState.end()});
    record.setInCaseState({state.inCaseState.begin(), state.inCaseState.end()});
    return record;
}

Device ClassicDeviceConversion::accessoryRecord(const BluetoothClassicDevice& device) const {
    Device record = commonFields(device);
    record.kind = DeviceKind::accessory;
    // Has to be set before the marketing name is worked out, since the knowledge lookup below uses
    // it as its key.
    record.model = modelCode(device);
    record.brand = device.vendor.localizedBrandName;
    record.colorCode = device.colorCode;
    // The name comes from the first source that has a usable one: the device's product name, the
    // knowledge entry, a fixed name for three categories of one vendor, then the generic brand
    // wording. The last always gives a value, so the optional is filled when it is dereferenced
    // below.
    auto marketingName = usableText(device.productName, device);
    if (!marketingName) {
        if (auto info = knowledge_->accessoryDeviceInfo(record.model)) marketingName = usableText(info->marketingName, device);
    }
    if (!marketingName) {
        if (isDovezVendor(device) && device.category == ClassicAccessoryCategory::keyboard) {
            marketingName = "Magic Keyboard";
        } else if (isDovezVendor(device) && device.category == ClassicAccessoryCategory::trackpad) {
            marketingName = "Magic Trackpad";
        } else if (isDovezVendor(device) && device.category == ClassicAccessoryCategory::mouse) {
            marketingName = "Magic Mouse";
        } else {
            marketingName = genericMarketingName(device);
        }
    }
    record.marketingName = *marketingName;
    // A device that only has its address as a name is shown under the marketing name, which must
    // be settled by this point.
    record.name = device.hasBluetoothAddressAsName() ? record.marketingName : device.name;
    const bool usb = device.transport == WexFoundation::ClassicAccessoryTransport::usb;
    const double level = device.batteryLevelMain.value();
    if (level > 0) {
        // Charging wins over the transport. At level 0.6 and not charging, a USB device is marked
        // as on the power adapter and a device on another transport as discharging.
        const auto chargeState = device.batteryStateMain == BluetoothClassicDevice::BatteryState::charging
                                     ? Battery::ChargeState::charging
                                     : (usb ? Battery::ChargeState::powerAdapter : Battery::ChargeState::discharging);
        record.batteries.emplace_back(Battery::Position::main, level, chargeState);
    } else if (usb) {
        // Over USB a missing level still gets an entry, so the record can show the power adapter.
        // The unsupportedTransport mark tells readers that 0.0 is a placeholder and not an empty
        // battery. On other transports no entry is added.
        record.batteries.emplace_back(Battery::Position::main, 0.0, Battery::ChargeState::powerAdapter, std::nullopt,
                                      std::nullopt, std::nullopt, Battery::UnreliableState::unsupportedTransport);
    }
    record.setInEarState({});
    record.setInCaseState({});
    // Derived from the address that commonFields stored, and left at its default when the options
    // give no function for it.
    if (options_.hostSpecificID) record.hostSpecificID = options_.hostSpecificID(record.address);
    return record;
}

} // namespace WexCore
