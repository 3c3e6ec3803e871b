// Every record coded by a field table, built with every field set to a value
// its decoding would not start from, survives JSON and binary property lists
// with equality and hash: a member left out of a table (which the compiler
// cannot see in a class with private members) comes back changed.

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertPartDefinition.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"
#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/BatteryAlerts/SoundLibraryManifest.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabaseContainer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>

using WexBase::PropertyListFormat;

using namespace WexFoundation;
using Settings = CustomBatteryAlertSettings;
using Target = ModernBatteryAlertConfiguration::Target;

namespace {

template <class T>
void expectEveryFieldSurvives(const T& record) {
    const std::string json = Coding::toJSON(record);
    const auto fromJSON = Coding::fromJSON<T>(json);
    const auto fromBinary = Coding::fromPropertyList<T>(Coding::toPropertyList(record, PropertyListFormat::binary));
    for (const T* back : {&fromJSON, &fromBinary}) {
        EXPECT_TRUE(*back == record) << typeid(T).name() << " " << json << "\nback: " << Coding::toJSON(*back);
        EXPECT_EQ(std::hash<T>{}(*back), std::hash<T>{}(record)) << typeid(T).name();
    }
}

const WCBluetoothAddress& recordTablesAddress() {
    static const WCBluetoothAddress address("AA:BB:CC:DD:EE:FF");
    return address;
}

PowerAdapterInfo adapter() {
    return PowerAdapterInfo{.current = 3000, .watts = 96, .voltage = 20000, .manufacturer = "Maker", .name = "96W",
                            .model = "0x7019", .adapterID = 7, .firmwareVersion = "1.0", .hardwareVersion = "2.0"};
}

PowerSourceData powerSource() {
    return PowerSourceData{.batteryType = PowerSourceData::BatteryType::UPS,
                           .powerSourceState = PowerSourceData::State::AC,
                           .isCharging = true,
                           .isFinishingCharge = true,
                           .isOptimizedChargingEngaged = true,
                           .isLowPowerModeEnabled = true,
                           .maxCapacity = 100,
                           .currentCapacity = 42,
                           .serialNumber = "SN1",
                           .timeToFullChargeInMinutes = 30,
                           .timeToEmptyInMinutes = 300,
                           .designCapacity = 110,
                           .health = PowerSourceData::BatteryHealth::fair,
                           .healthCondition = PowerSourceData::BatteryHealthCondition::checkBattery,
                           .adapterInfo = adapter()};
}

Battery::HostStatistics statistics() { return {powerSource(), Battery::TimeRemaining::charge(5)}; }

// Its timeRemaining differs from the one in its statistics, which decoding must keep.
Battery battery(Battery::Position position = Battery::Position::leftBud) {
    return Battery(position, 0.25, Battery::ChargeState::powerAdapter, Battery::SpecialPowerState::highPowerMode,
                   statistics(), Battery::TimeRemaining::discharge(7), Battery::UnreliableState::stale);
}

ChargingCaseProperties caseProperties() {
    return ChargingCaseProperties{.productID = 1, .headsetProductID = 2, .marketingName = "Case", .hasUWB = true};
}

SmartChargingCase smartCase() {
    return SmartChargingCase{.id = *UUID::fromString("0A1B2C3D-0000-4000-8000-000000000002"),
                             .state = 7,
                             .lidClosed = true,
                             .battery = battery(Battery::Position::chargingCase),
                             .primaryBudBattery = battery(Battery::Position::leftBud),
                             .secondaryBudBattery = battery(Battery::Position::rightBud),
                             .rssi = -40,
                             .properties = caseProperties()};
}

DeviceVendor vendor() {
    return DeviceVendor{.id = 0x004C, .companyName = "Dovez Inc.", .localizedBrandName = "Dovez",
                        .source = VendorType::Bluetooth};
}

Device device() {
    return Device{.source = DeviceSource::cloud("HOST"),
                  .kind = DeviceKind::mobile,
                  .id = "A1",
                  .counterpartId = "B1",
                  .productId = 8206,
                  .brand = "Dovez",
                  .marketingName = "ZorPods",
                  .updatedAt = {Date{756000000.5}},
                  .name = "Mine",
                  .model = "Device1,8206",
                  .colorCode = 2,
                  .batteries = {battery(), battery(Battery::Position::main)},
                  .needsSetup = true,
                  .chargingCase = ChargingCase(2, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::blinking, true),
                  .isPaired = true,
                  .distance = Distance::near,
                  .smartChargingCase = smartCase(),
                  .status = HeadsetStatus{0x105},
                  .audioState = Device::AudioState::call,
                  .address = Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                  .lastHostAddressLSB = Data{0x11, 0x22, 0x33},
                  .smoothedRSSI = -55,
                  .rssiFloor = -90,
                  .rssiCeiling = -30,
                  .isConnectedToHost = true,
                  .currentListeningMode = ListeningMode::transparency,
                  .currentSpatialAudioMode = SpatialAudioMode::headTracked,
                  .isInputAudioRoute = false,
                  ._inEarState = std::set<BudState>{BudState::left},
                  ._inCaseState = std::set<BudState>{BudState::right, BudState::left},
                  .isBLEDevice = true,
                  .classicCategory = ClassicAccessoryCategory::headphone,
                  .classicCategoryOrigin = ClassicAccessoryCategoryOrigin::powerSource,
                  .classicVendor = vendor(),
                  .hostSpecificID = "host-specific",
                  .mobileDeviceClass = MobileDeviceClass::Watch()};
}

AlertSound sound() { return AlertSound("Glass", "Glass Name", true, true, "glass-file"); }

Settings settings() {
    return Settings{.sound = Settings::SoundPreference::sound(sound()),
                    .dismissOption = Settings::DismissPreference(Settings::Mode::manual, 7.5)};
}

} // namespace

TEST(RecordTables, DeviceRecordsKeepEveryField) {
    const Device full = device();
    expectEveryFieldSurvives(full);
    // Out of equality, so checked on its own.
    EXPECT_EQ(Coding::fromJSON<Device>(Coding::toJSON(full)).updatedAt.wrappedValue, full.updatedAt.wrappedValue);

    expectEveryFieldSurvives(battery());
    expectEveryFieldSurvives(statistics());
    expectEveryFieldSurvives(powerSource());
    expectEveryFieldSurvives(adapter());
    expectEveryFieldSurvives(*full.chargingCase);
    expectEveryFieldSurvives(caseProperties());
    expectEveryFieldSurvives(smartCase());
    expectEveryFieldSurvives(vendor());
    expectEveryFieldSurvives(
        SpatialAudioSettings{.stereo = SpatialAudioMode::fixed, .multichannel = SpatialAudioMode::headTracked});
    expectEveryFieldSurvives(AudioDeviceDescriptor("UID-1", "Model:05AC:1234", recordTablesAddress(),
                                                   AudioDeviceDescriptor::Scope::input,
                                                   AudioDeviceDescriptor::Transport::USB, "Speaker", Date{10}, Date{20}));
    expectEveryFieldSurvives(recordTablesAddress());
    expectEveryFieldSurvives(DeviceDescription{._source = DeviceSource::cloud("HOST"),
                                               .id = "A1",
                                               .cloudHostDeviceID = "CLAIMER",
                                               .kind = DeviceKind::mobile,
                                               .name = "Mine",
                                               .model = "Device1,8206",
                                               .createdAt = Date{756000000.5},
                                               .marketingName = "ZorPods",
                                               .pid = -8206,
                                               .address = Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                                               .addressLSB = Data{0xDD, 0xEE, 0xFF},
                                               .colorCode = -2,
                                               .category = ClassicAccessoryCategory::hearingAid,
                                               .vendor = vendor(),
                                               .changeTag = 1024,
                                               .mobileDeviceClass = MobileDeviceClass::Watch()});
}

TEST(RecordTables, BatteryAlertRecordsKeepEveryField) {
    expectEveryFieldSurvives(sound());
    expectEveryFieldSurvives(SoundLibraryManifest{.manifestVersion = 2, .contentVersion = 9, .sounds = {sound()}});
    expectEveryFieldSurvives(BatteryAlertPartDefinition(0.3, true, Date{1000}));
    expectEveryFieldSurvives(settings().dismissOption);
    expectEveryFieldSurvives(settings());
    // The legacy style (macOS) is neither the style nor what decoding starts from.
    expectEveryFieldSurvives(BatteryAlertPresentation(BatteryAlertPresentation::VisualStyle::actionHUD, settings()));
    expectEveryFieldSurvives(Target({"A", "B"}, recordTablesAddress()));
}

TEST(RecordTables, CodableErrorKeepsEveryField) {
    expectEveryFieldSurvives(CodableError("Domain", 7, "Went wrong", "reason", "anchor", "suggestion", {{"k", "v"}}));
}

TEST(RecordTables, SymbolRecordsKeepEveryField) {
    // Decoded first: only decoding sets the clean id, which equality covers.
    const auto symbol = Coding::fromJSON<WexSymbol>(std::string(
        R"({"id":"x.circle","restriction":"Note","availability":{"iOS":"1.2.3","tvOS":"4.5.6","macOS":"7.8.9",)"
        R"("watchOS":"10.11.12"},"categories":["c"],"keywords":["k"]})"));
    expectEveryFieldSurvives(symbol.availability);
    expectEveryFieldSurvives(symbol);
    const WexSymbolCategory category{.id = "c", .iconName = "i", .symbols = {symbol}};
    expectEveryFieldSurvives(category);
    expectEveryFieldSurvives(WexSymbolsDatabaseContainer{.version = 3, .categories = {category}});
}
