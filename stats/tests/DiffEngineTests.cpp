#include "StatsTestSupport.hpp"

#include "stats/Diff/DeviceSignalDiffEngine.hpp"

#include <gtest/gtest.h>

using namespace WexStats;
using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::Device;
using WexFoundation::ListeningMode;
using WexFoundation::PowerAdapterInfo;
using WexFoundation::PowerSourceData;
using WexFoundation::SmartChargingCase;
using Position = Battery::Position;
using ChargeState = Battery::ChargeState;
using Q = BatteryObservationQuality;

namespace {

constexpr std::int64_t kTS = 1700000000;

Battery bud(Position position, double level, ChargeState state = ChargeState::discharging,
            std::optional<Battery::UnreliableState> unreliable = std::nullopt) {
    return Battery(position, level, state, std::nullopt, std::nullopt, std::nullopt, unreliable);
}

// A headset with two buds and a case, connected, in both ears, lid closed.
Device fullHeadset() {
    Device device = StatsTesting::headset();
    device.batteries = {bud(Position::leftBud, 0.8), bud(Position::rightBud, 0.75, ChargeState::discharging,
                                                         Battery::UnreliableState::stale),
                        bud(Position::chargingCase, 0.4, ChargeState::charging)};
    device.chargingCase = ChargingCase(1, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::on, true);
    device.isConnectedToHost = true;
    device.lastHostAddressLSB = WexFoundation::Data{0x12, 0x34, 0x56};
    device.audioState = Device::AudioState::listening;
    device.currentListeningMode = ListeningMode::noiseCancellation;
    device.setInEarState({BudState::left, BudState::right});
    return device;
}

struct Output {
    std::vector<BatteryObservation> battery;
    std::vector<SignalEvent> events;
};

// The four steps in the client's order.
Output diff(const std::optional<Device>& previous, const Device& current, bool heartbeat = false) {
    const DeviceSignalDiffEngine engine;
    Output out;
    engine.batteryStep(previous, current, kTS, heartbeat, out.battery);
    engine.connectionStep(previous, current, kTS, out.events);
    if (current.kind == WexFoundation::DeviceKind::headset) engine.headsetStep(previous, current, kTS, out.events);
    engine.powerStep(previous, current, kTS, out.events);
    return out;
}

std::vector<std::pair<StatsSignal, std::int64_t>> signals(const std::vector<SignalEvent>& events) {
    std::vector<std::pair<StatsSignal, std::int64_t>> result;
    for (const auto& event : events) {
        EXPECT_EQ(event.device, 0);
        EXPECT_EQ(event.ts, kTS);
        result.emplace_back(event.signal, event.value);
    }
    return result;
}

BatteryObservation observation(std::int32_t part, std::int32_t level, std::int32_t chargeState, Q quality = {}) {
    return BatteryObservation{.device = 0, .ts = kTS, .part = part, .level = level, .chargeState = chargeState, .quality = quality};
}

// A host with a main battery carrying host statistics.
Device host(PowerSourceData data, std::optional<Battery::SpecialPowerState> special = std::nullopt) {
    Device device = StatsTesting::headset("HOST");
    device.kind = WexFoundation::DeviceKind::host;
    device.batteries = {Battery(Position::main, 0.5, ChargeState::discharging, special,
                                Battery::HostStatistics{.powerSourceData = data})};
    return device;
}

PowerSourceData powerSource() {
    PowerSourceData data;
    data.currentCapacity = 4000;
    data.maxCapacity = 4800;
    return data;
}

} // namespace

TEST(DeviceSignalDiffEngine, FirstReportOfAHeadsetSendsEverySignalAndBattery) {
    const Output out = diff(std::nullopt, fullHeadset());
    EXPECT_EQ(out.battery, (std::vector<BatteryObservation>{observation(2, 80, 0), observation(3, 75, 0, Q::stale),
                                                            observation(1, 40, 1)}));
    using S = StatsSignal;
    EXPECT_EQ(signals(out.events), (std::vector<std::pair<S, std::int64_t>>{
                                       {S::hostConnection, 1}, {S::hostLSB, 0x123456}, {S::audioState, 1},
                                       {S::listeningMode, 1}, {S::inEarLeft, 1}, {S::inEarRight, 1},
                                       {S::inCaseLeft, 0}, {S::inCaseRight, 0}, {S::lidOpen, 0}}));
}

TEST(DeviceSignalDiffEngine, SameReportAgainIsSilentUnlessAHeartbeatAsks) {
    const Device device = fullHeadset();
    const Output quiet = diff(device, device);
    EXPECT_TRUE(quiet.battery.empty());
    EXPECT_TRUE(quiet.events.empty());

    const Output beat = diff(device, device, true);
    EXPECT_EQ(beat.battery, (std::vector<BatteryObservation>{observation(2, 80, 0, Q::heartbeat),
                                                             observation(3, 75, 0, Q{Q::heartbeat, Q::stale}),
                                                             observation(1, 40, 1, Q::heartbeat)}));
    EXPECT_TRUE(beat.events.empty());
}

TEST(DeviceSignalDiffEngine, BatteryChangesFollowTheClampedLevelChargeStateAndReliability) {
    struct Case {
        const char* name;
        std::optional<Battery> before;
        Battery now;
        bool heartbeat;
        std::vector<BatteryObservation> expected;
    };
    const auto L = Position::leftBud;
    const Case cases[] = {
        {"0.504 to 0.496 both round to 50", bud(L, 0.504), bud(L, 0.496), false, {}},
        {"1.004 and 1.0 both clamp to 100", bud(L, 1.004), bud(L, 1.0), false, {}},
        {"halves round away from zero", bud(L, 0.2), bud(L, 0.125), false, {observation(2, 13, 0)}},
        {"37 to 0 discharging is suspect", bud(L, 0.37), bud(L, 0.0), false, {observation(2, 0, 0, Q::suspectZero)}},
        {"10 to 0 is suspect", bud(L, 0.1), bud(L, 0.0), false, {observation(2, 0, 0, Q::suspectZero)}},
        {"9 to 0 is not", bud(L, 0.09), bud(L, 0.0), false, {observation(2, 0, 0)}},
        {"charging at 0 is not", bud(L, 0.37), bud(L, 0.0, ChargeState::charging), false, {observation(2, 0, 1)}},
        {"first report at 0 is not", std::nullopt, bud(L, 0.0), false, {observation(2, 0, 0)}},
        {"becoming stale is a change", bud(L, 0.5), bud(L, 0.5, ChargeState::discharging, Battery::UnreliableState::stale),
         false, {observation(2, 50, 0, Q::stale)}},
        {"unsupported transport bit", std::nullopt,
         bud(L, 0.5, ChargeState::discharging, Battery::UnreliableState::unsupportedTransport), false,
         {observation(2, 50, 0, Q::unsupportedTransport)}},
        {"a changed battery on a heartbeat has no heartbeat bit", bud(L, 0.5), bud(L, 0.6), true,
         {observation(2, 60, 0)}},
        {"a battery too large for a percentage is left out", std::nullopt, bud(L, 1e12), false, {}},
        {"a level below zero clamps to 0 and may be suspect", bud(L, 0.5), bud(L, -0.2), false,
         {observation(2, 0, 0, Q::suspectZero)}},
    };
    for (const auto& c : cases) {
        std::optional<Device> previous;
        if (c.before) {
            previous = StatsTesting::headset();
            previous->batteries = {*c.before};
        }
        Device current = StatsTesting::headset();
        current.batteries = {c.now};
        std::vector<BatteryObservation> out;
        DeviceSignalDiffEngine{}.batteryStep(previous, current, kTS, c.heartbeat, out);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(DeviceSignalDiffEngine, BatteriesGoneAreSilentAndNewPositionsAreReported) {
    Device previous = StatsTesting::headset();
    previous.batteries = {bud(Position::leftBud, 0.5), bud(Position::rightBud, 0.5)};
    Device current = StatsTesting::headset();
    current.batteries = {bud(Position::leftBud, 0.5), bud(Position::chargingCase, 0.9, ChargeState::discharging,
                                                        Battery::UnreliableState::stale)};
    std::vector<BatteryObservation> out;
    DeviceSignalDiffEngine{}.batteryStep(previous, current, kTS, false, out);
    EXPECT_EQ(out, (std::vector<BatteryObservation>{observation(1, 90, 0, Q::stale)}));
}

TEST(DeviceSignalDiffEngine, SmartCaseBatteryStandsInOnlyWithoutACaseBattery) {
    Device device = StatsTesting::headset();
    device.batteries = {bud(Position::leftBud, 0.5)};
    device.smartChargingCase = SmartChargingCase{};
    device.smartChargingCase->battery =
        Battery(Position::main, 0.66, ChargeState::charging, Battery::SpecialPowerState::lowPowerMode);
    const DeviceSignalDiffEngine engine;
    const auto batteries = engine.statsBatteries(device);
    ASSERT_EQ(batteries.size(), 2u);
    EXPECT_EQ(batteries[1].position(), Position::chargingCase);
    EXPECT_EQ(batteries[1].level(), 0.66);
    EXPECT_EQ(batteries[1].chargeState, ChargeState::charging);
    EXPECT_FALSE(batteries[1].specialPowerState);

    device.batteries.push_back(bud(Position::chargingCase, 0.2));
    std::vector<BatteryObservation> out;
    engine.batteryStep(std::nullopt, device, kTS, false, out);
    EXPECT_EQ(out, (std::vector<BatteryObservation>{observation(2, 50, 0), observation(1, 20, 0)}));
}

TEST(DeviceSignalDiffEngine, OptionalStatesSendMinusOneWhenTheyBecomeUnknown) {
    struct Case {
        std::optional<Device::AudioState> before;
        std::optional<Device::AudioState> now;
        std::optional<std::int64_t> expected;
    };
    using A = Device::AudioState;
    const Case cases[] = {
        {A::listening, std::nullopt, -1}, {std::nullopt, std::nullopt, std::nullopt}, {std::nullopt, A::call, 2},
        {A::call, A::call, std::nullopt}, {A::call, A::micInUse, 3},
    };
    for (const auto& c : cases) {
        Device previous = StatsTesting::headset();
        previous.audioState = c.before;
        Device current = StatsTesting::headset();
        current.audioState = c.now;
        std::vector<SignalEvent> out;
        DeviceSignalDiffEngine{}.headsetStep(previous, current, kTS, out);
        if (c.expected) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].signal, StatsSignal::audioState);
            EXPECT_EQ(out[0].value, *c.expected);
        } else {
            EXPECT_TRUE(out.empty());
        }
    }
}

TEST(DeviceSignalDiffEngine, LidStateComesFromTheCaseElseTheSmartCase) {
    Device previous = StatsTesting::headset();
    Device current = StatsTesting::headset();
    current.smartChargingCase = SmartChargingCase{};
    current.smartChargingCase->lidClosed = false;
    std::vector<SignalEvent> out;
    DeviceSignalDiffEngine{}.headsetStep(previous, current, kTS, out);
    EXPECT_EQ(signals(out), (std::vector<std::pair<StatsSignal, std::int64_t>>{{StatsSignal::lidOpen, 1}}));

    // The case wins over the smart case; a lid state that goes away sends nothing.
    previous = current;
    current.chargingCase = ChargingCase(1, ChargingCase::LEDColor::off, ChargingCase::LEDStatus::off, true);
    out.clear();
    DeviceSignalDiffEngine{}.headsetStep(previous, current, kTS, out);
    EXPECT_EQ(signals(out), (std::vector<std::pair<StatsSignal, std::int64_t>>{{StatsSignal::lidOpen, 0}}));
    out.clear();
    DeviceSignalDiffEngine{}.headsetStep(current, StatsTesting::headset(), kTS, out);
    EXPECT_TRUE(out.empty());
}

TEST(DeviceSignalDiffEngine, HostAddressIsSentOnlyWhilePresentAndConvertible) {
    Device previous = StatsTesting::headset();
    previous.lastHostAddressLSB = WexFoundation::Data{0x01};
    Device gone = previous;
    gone.lastHostAddressLSB.reset();
    Device tooLong = previous;
    tooLong.lastHostAddressLSB = WexFoundation::Data(8, 0x01);
    for (const Device* current : {&gone, &tooLong}) {
        std::vector<SignalEvent> out;
        DeviceSignalDiffEngine{}.connectionStep(previous, *current, kTS, out);
        EXPECT_TRUE(out.empty());
    }
    std::vector<SignalEvent> out;
    DeviceSignalDiffEngine{}.connectionStep(gone, previous, kTS, out);
    EXPECT_EQ(signals(out), (std::vector<std::pair<StatsSignal, std::int64_t>>{{StatsSignal::hostLSB, 1}}));
}

TEST(DeviceSignalDiffEngine, HostFirstReportSendsZerosForNoSpecialPowerAndNoAdapter) {
    PowerSourceData data = powerSource();
    data.designCapacity = 5000;
    data.health = PowerSourceData::BatteryHealth::fair;
    data.healthCondition = PowerSourceData::BatteryHealthCondition::checkBattery;
    std::vector<SignalEvent> out;
    DeviceSignalDiffEngine{}.powerStep(std::nullopt, host(data), kTS, out);
    using S = StatsSignal;
    EXPECT_EQ(signals(out), (std::vector<std::pair<S, std::int64_t>>{
                                {S::hostCurrentCapacity, 4000}, {S::hostMaxCapacity, 4800}, {S::hostDesignCapacity, 5000},
                                {S::optimizedCharging, 0}, {S::specialPowerState, 0}, {S::batteryHealth, 1},
                                {S::batteryHealthCondition, 1}, {S::adapterWatts, 0}}));
}

TEST(DeviceSignalDiffEngine, PowerChangesFollowTheirTable) {
    using S = StatsSignal;
    using Events = std::vector<std::pair<S, std::int64_t>>;
    PowerSourceData plugged = powerSource();
    plugged.adapterInfo = PowerAdapterInfo{.watts = 96, .name = "96W", .model = "A1692"};
    PowerSourceData unplugged = powerSource();
    PowerSourceData poorer = powerSource();
    poorer.health = PowerSourceData::BatteryHealth::poor;
    poorer.healthCondition = PowerSourceData::BatteryHealthCondition::permanentFailure;

    std::vector<SignalEvent> out;
    DeviceSignalDiffEngine{}.powerStep(host(unplugged), host(plugged), kTS, out);
    EXPECT_EQ(signals(out), (Events{{S::adapterWatts, 96}, {S::adapterModel, 0}}));
    EXPECT_EQ(out[1].stringValue, "A1692");
    EXPECT_FALSE(out[0].stringValue);

    out.clear();
    DeviceSignalDiffEngine{}.powerStep(host(plugged), host(unplugged), kTS, out);
    EXPECT_EQ(signals(out), (Events{{S::adapterWatts, 0}}));

    out.clear();
    DeviceSignalDiffEngine{}.powerStep(host(unplugged), host(poorer, Battery::SpecialPowerState::highPowerMode), kTS, out);
    EXPECT_EQ(signals(out), (Events{{S::specialPowerState, 2}, {S::batteryHealth, 2}, {S::batteryHealthCondition, 2}}));

    // Leaving a special power state sends 0; staying without one sends nothing.
    out.clear();
    DeviceSignalDiffEngine{}.powerStep(host(unplugged, Battery::SpecialPowerState::lowPowerMode), host(unplugged), kTS, out);
    EXPECT_EQ(signals(out), (Events{{S::specialPowerState, 0}}));

    // A previous snapshot without host statistics counts as absent for the power-source values.
    Device headsetBefore = StatsTesting::headset();
    headsetBefore.batteries = {bud(Position::main, 0.5)};
    out.clear();
    DeviceSignalDiffEngine{}.powerStep(headsetBefore, host(unplugged), kTS, out);
    EXPECT_EQ(signals(out), (Events{{S::hostCurrentCapacity, 4000}, {S::hostMaxCapacity, 4800},
                                    {S::optimizedCharging, 0}, {S::adapterWatts, 0}}));
}

TEST(DeviceSignalDiffEngine, MainBatteryWithoutHostStatisticsSendsNoPowerEvents) {
    Device before = StatsTesting::headset();
    before.batteries = {bud(Position::main, 0.2)};
    Device after = StatsTesting::headset();
    after.batteries = {Battery(Position::main, 0.9, ChargeState::charging, Battery::SpecialPowerState::lowPowerMode)};
    std::vector<SignalEvent> out;
    DeviceSignalDiffEngine{}.powerStep(before, after, kTS, out);
    DeviceSignalDiffEngine{}.powerStep(std::nullopt, after, kTS, out);
    EXPECT_TRUE(out.empty());
}
