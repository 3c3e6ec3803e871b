/*
 * Feeds hand-made Bluetooth advertisements to the central manager and checks two results: which
 * delegate callback follows, and whether the peripheral lands on the deny list and for how long.
 * The recording delegate turns callbacks into short strings in an inbox, and a manual clock
 * decides when temporary entries run out. Callbacks are waited for, so a test sends its reports
 * first and then collects the strings by sending a sentinel report whose callback marks the end.
 * Changing which advertisement types are accepted empties the deny list and adds a reset call, so
 * the order of setters and reports matters.
 */
#include "WexCore/Discovery/WexCentralManager.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "testing/HexBytes.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace WexCore;
namespace le = platform::bluetooth::le;
using namespace std::chrono_literals;

namespace {

// A full proximity-pairing advertisement (type 07, length 0x19).
const std::string kHookProximityHex = "4c00071901142020f58f1100010a3c4b5c0102030405060708090a0b0c0d";
// A charging-case Find My advertisement: 12, then a 07 record.
const std::string kHookCaseHex = "4c00120200010707011420205a3c11";

// The responds functions answer from plain flags, so a test can play a delegate that lacks an
// optional callback. By default the case and reset callbacks are offered and the one for other
// types is not. The strings keep the first eight UUID digits, enough to tell the test peripherals
// apart.
class RecordingCentralDelegate final : public WexCentralManagerDelegate {
public:
    bool chargingCase = true;
    bool other = false;
    bool reset = true;
    WexTesting::Inbox<std::string> calls;

    void wexCentralManagerProximityPairingAdv(WexCentralManager&, const WexBase::UUID& uuid,
                                              const ProximityPairingAdvertisement& advertisement, const Peripheral&,
                                              int rssi) override {
        // The size is that of the whole manufacturer data, company bytes included: 30 for the
        // proximity sample. Its pid bytes 14 20 are read low byte first, as 0x2014, which is 8212.
        calls.push("pp " + uuid.uuidString().substr(0, 8) + " " + std::to_string(advertisement.bytes.size()) + " pid " +
                   std::to_string(advertisement.record.pid()) + " rssi " + std::to_string(rssi));
    }
    void wexCentralManagerProximityPairingRefresh(WexCentralManager&, const WexBase::UUID& uuid,
                                                  const ProximityPairingAdvertisement& advertisement, const Peripheral&,
                                                  int) override {
        // Carries no signal strength, so a refresh can never be taken for the sentinel, which is
        // recognised by that part of the text.
        calls.push("refresh " + uuid.uuidString().substr(0, 8) + " pid " + std::to_string(advertisement.record.pid()));
    }
    bool respondsToChargingCaseFindMyAdv() const override { return chargingCase; }
    void wexCentralManagerChargingCaseFindMyAdv(WexCentralManager&, const WexBase::UUID& uuid, const WexBase::Data&,
                                                const WexFoundation::casemfg& record, const Peripheral&, int) override {
        calls.push("case " + uuid.uuidString().substr(0, 8) + " pid " + std::to_string(record.pid()));
    }
    bool respondsToDovezAdv() const override { return other; }
    void wexCentralManagerDovezAdv(WexCentralManager&, const WexBase::UUID& uuid, const Peripheral&,
                                   const WexBase::Data& data, int) override {
        // Byte 2 is the type, after the two company bytes: 4c 00 10 gives "type 16".
        calls.push("other " + uuid.uuidString().substr(0, 8) + " type " + std::to_string(data[2]));
    }
    bool respondsToDidResetPeripheralDenyList() const override { return reset; }
    void wexCentralManagerDidResetPeripheralDenyList(WexCentralManager& central) override {
        // The length is asked for inside the callback, so "reset 0" proves that the list was
        // already empty when the delegate was told.
        calls.push("reset " + std::to_string(central.denyListLength()));
    }
};

// Fills all sixteen bytes with n, so peripheral 0x01 shows up as "01010101" in the recorded calls.
WexBase::UUID hookPeripheral(std::uint8_t n) {
    WexBase::UUID::Bytes bytes{};
    bytes.fill(n);
    return WexBase::UUID(bytes);
}

// Ordinary reports default to -50, which keeps them clear of the sentinel's -1. An empty hex
// string gives a report with empty manufacturer data.
le::Advertisement hookReport(std::uint8_t peripheral, const std::string& hex, int rssi = -50) {
    const auto bytes = WexTesting::hexBytes(hex);
    return le::Advertisement{.peripheral = hookPeripheral(peripheral),
                             .manufacturerData = WexBase::Data(bytes.begin(), bytes.end()),
                             .rssi = rssi};
}

// The clock comes first because the backend and the manager are both given it and must not outlive
// it. The fixture keeps its own hold on the delegate to read the calls and flip the flags.
struct HookFixture {
    platform::dispatch::ManualClock clock{platform::dispatch::Clock::TimePoint(100s)};
    std::shared_ptr<le::ReplayCentral> backend = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    std::shared_ptr<RecordingCentralDelegate> delegate = std::make_shared<RecordingCentralDelegate>();
    std::shared_ptr<WexCentralManager> manager = WexCentralManager::make(
        backend, {}, platform::dispatch::DispatchQueue("CentralManagerTests"), {.clock = &clock});

    HookFixture() { manager->setWexCentralDelegate(delegate); }

    // Every callback up to and including the one a sentinel advertisement
    // (peripheral 0xEE) causes: what the hook did before it is then complete.
    std::vector<std::string> callsSettled() {
        // The sentinel is a valid proximity advertisement, a type that is reported without any
        // setting and is not put on the deny list, so it gets through however often it is sent.
        manager->handlePeripheralDiscovered(hookReport(0xEE, kHookProximityHex, -1));
        // Earlier sentinels stay in the inbox, so the wait is for one more than last time: one on
        // the first use, two on the second.
        const std::size_t wanted = ++sentinels;
        // Matches part of the text, so "rssi -12" would count as a sentinel too. Test reports must
        // not use strengths whose digits begin with 1.
        const auto isSentinel = [](const std::string& call) { return call.find("rssi -1") != std::string::npos; };
        auto calls = delegate->calls.waitUntil([&](const auto& values) {
            return static_cast<std::size_t>(std::count_if(values.begin(), values.end(), isSentinel)) == wanted;
        });
        // Removes the sentinels from the returned copy only. The inbox keeps everything, so a
        // later call returns the earlier callbacks again.
        std::erase_if(calls, isSentinel);
        return calls;
    }
    std::size_t sentinels = 0;
};

} // namespace

// The hook's filter steps, one advertisement each: what reaches the delegate
// and what the deny list holds afterwards.
TEST(WexCentralManagerHook, FilterStepsTable) {
    // The deny value is not read directly. The test infers it by asking at once and again after
    // moving the clock, which is why temporary and permanent need separate numbers.
    struct Case {
        std::string name;
        std::string hex;
        bool findMy;
        std::string call;         // empty: no callback
        std::uint64_t denyValue;  // 0 none, 1 temporary, 2 permanent
    };
    // Data too short to judge is denied for a while, whereas a wrong company or a type not
    // accepted is denied for good. A proximity record that the parser rejects gives neither a
    // callback nor a denial: ff claims 255 bytes where four follow, and the peripheral's next
    // report is still looked at.
    const std::vector<Case> cases = {
        {"three bytes", "4c0007", false, "", 1},
        {"no data", "", false, "", 1},
        {"wrong company low byte", "060007190114", false, "", 2},
        {"wrong company high byte", "4c0107190114", false, "", 2},
        {"proximity pairing", kHookProximityHex, false, "pp 01010101 30 pid 8212 rssi -50", 0},
        {"parser rejects a zero length", "4c00070001142020", false, "", 0},
        {"parser rejects a length past the data", "4c0007ff01142020", false, "", 0},
        {"type 12 without Find My", kHookCaseHex, false, "", 2},
        {"type 12 with Find My", kHookCaseHex, true, "case 01010101 pid 8212", 0},
        {"other type", "4c00100512345678", false, "", 2},
    };
    for (const auto& c : cases) {
        HookFixture f;
        if (c.findMy) f.manager->setEnableFindMyAdvertisements(true);
        f.delegate->calls.waitFor(c.findMy ? 1 : 0);  // the reset of a type change
        const auto before = f.delegate->calls.values().size();
        f.manager->handlePeripheralDiscovered(hookReport(0x01, c.hex));
        auto calls = f.callsSettled();
        calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.name;
        const auto key = WexCentralManager::key(hookPeripheral(0x01));
        // Asked before the clock moves, since a temporary entry must still be in force at this
        // point.
        EXPECT_EQ(f.manager->shouldSuppress(key), c.denyValue != 0) << c.name;
        if (c.denyValue == 1) {
            // Looked at again one second later.
            f.clock.advance(1s);
            EXPECT_FALSE(f.manager->shouldSuppress(key)) << c.name;
        } else if (c.denyValue == 2) {
            f.clock.advance(1h);
            EXPECT_TRUE(f.manager->shouldSuppress(key)) << c.name;
        }
    }
}

// Without the callback the record is dropped but the peripheral is not denied, unlike type 12 with
// Find My off, which is denied permanently. The single reset comes from switching Find My on.
TEST(WexCentralManagerHook, FindMyWithADelegateWithoutTheCaseCallbackNeitherCallsNorSuppresses) {
    HookFixture f;
    f.delegate->chargingCase = false;
    f.manager->setEnableFindMyAdvertisements(true);
    f.manager->handlePeripheralDiscovered(hookReport(0x02, kHookCaseHex));
    const auto calls = f.callsSettled();
    EXPECT_EQ(calls, std::vector<std::string>{"reset 0"});
    EXPECT_FALSE(f.manager->shouldSuppress(WexCentralManager::key(hookPeripheral(0x02))));
}

// The entry holds while its deadline is later than now: now + 1 suppresses, now does not.
TEST(WexCentralManagerHook, ADeadlineEqualToNowHasExpired) {
    HookFixture f;
    const auto key = WexCentralManager::key(hookPeripheral(0x03));
    // Deadlines are raw tick counts of the manager's clock, so now + 1 is one tick ahead, not one
    // second.
    const auto now = static_cast<std::uint64_t>(f.clock.now().time_since_epoch().count());
    f.manager->setDenyListValue(now + 1, key);
    EXPECT_TRUE(f.manager->shouldSuppress(key));
    f.manager->setDenyListValue(now, key);
    EXPECT_FALSE(f.manager->shouldSuppress(key));
    EXPECT_EQ(f.manager->denyListLength(), 0u);  // removed on the check
    // And the hook then processes the message.
    f.manager->setDenyListValue(now, key);
    f.manager->handlePeripheralDiscovered(hookReport(0x03, kHookProximityHex));
    EXPECT_EQ(f.callsSettled().size(), 1u);
}

// The second write replaces the first whatever their strengths. A temporary entry over a permanent
// one is gone after a second, and a permanent one over a temporary one still holds after an hour.
TEST(WexCentralManagerHook, LaterWriteWinsBetweenTemporaryAndPermanent) {
    HookFixture f;
    const auto key = WexCentralManager::key(hookPeripheral(0x04));
    f.manager->permanentlySuppress(key);
    f.manager->temporarilySuppress(key);
    f.clock.advance(1s);
    EXPECT_FALSE(f.manager->shouldSuppress(key));
    f.manager->temporarilySuppress(key);
    f.manager->permanentlySuppress(key);
    f.clock.advance(1h);
    EXPECT_TRUE(f.manager->shouldSuppress(key));
}

// At 4,096 entries the expired ones are swept first; only when every entry
// is still in force does the list start empty (with the new key alone).
TEST(WexCentralManagerDenyList, TheBoundSweepsExpiredEntriesBeforeResetting) {
    // Adds count distinct keys, numbered from first, so two calls with adjoining ranges do not
    // overlap.
    auto fill = [](HookFixture& f, std::uint32_t first, std::uint32_t count, bool temporary) {
        for (std::uint32_t n = first; n < first + count; ++n) {
            DenyListTable::Key key{};
            // Writes n into the first four bytes, low byte first, and leaves the rest zero: n =
            // 300 gives 2c 01 00 00. Distinct numbers therefore give distinct keys.
            for (int i = 0; i < 4; ++i) key[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
            temporary ? f.manager->temporarilySuppress(key) : f.manager->permanentlySuppress(key);
        }
    };
    const auto newcomer = WexCentralManager::key(hookPeripheral(0x05));
    {
        HookFixture f;
        // 96 permanent and 4000 temporary entries make exactly 4096. Two seconds later the
        // newcomer triggers the sweep, which drops the 4000 and leaves 96 + 1 = 97.
        fill(f, 0, 96, false);
        fill(f, 96, 4000, true);
        ASSERT_EQ(f.manager->denyListLength(), 4096u);
        f.clock.advance(2s);  // the temporary ones have expired
        f.manager->permanentlySuppress(newcomer);
        EXPECT_EQ(f.manager->denyListLength(), 97u);
        DenyListTable::Key permanent{};
        EXPECT_TRUE(f.manager->shouldSuppress(permanent));  // n = 0 survived the sweep
        EXPECT_TRUE(f.manager->shouldSuppress(newcomer));
    }
    {
        HookFixture f;
        fill(f, 0, 4096, false);
        ASSERT_EQ(f.manager->denyListLength(), 4096u);
        // The 4,097th distinct entry: nothing has expired, so the list restarts.
        f.manager->permanentlySuppress(newcomer);
        EXPECT_EQ(f.manager->denyListLength(), 1u);
        EXPECT_TRUE(f.manager->shouldSuppress(newcomer));
        // Unlike clearDenyList, a restart forced by the bound makes no reset callback, so the
        // delegate cannot count on hearing of it.
        EXPECT_EQ(f.callsSettled(), std::vector<std::string>{});  // silently
    }
}

// The entry is added by UUID and looked up by the key made from that UUID, so the two must agree.
// The one reset call reports a length of zero.
TEST(WexCentralManagerDenyList, ClearingTellsTheDelegateAfterTheListIsEmpty) {
    HookFixture f;
    f.manager->addToDenyList(hookPeripheral(0x06));
    EXPECT_TRUE(f.manager->shouldSuppress(WexCentralManager::key(hookPeripheral(0x06))));
    f.manager->clearDenyList();
    EXPECT_EQ(f.callsSettled(), std::vector<std::string>{"reset 0"});
}

// A peripheral suppressed for type 12 while Find My was off is looked at
// again once Find My is on.
TEST(WexCentralManagerDenyList, ChangingTheAcceptedTypesClearsTheList) {
    // The same report is sent twice around the setting. The first puts the peripheral on the list
    // for good, so the second can reach the delegate only if the change emptied the list.
    HookFixture f;
    f.manager->handlePeripheralDiscovered(hookReport(0x07, kHookCaseHex));
    EXPECT_TRUE(f.manager->shouldSuppress(WexCentralManager::key(hookPeripheral(0x07))));
    f.manager->setEnableFindMyAdvertisements(true);
    f.manager->handlePeripheralDiscovered(hookReport(0x07, kHookCaseHex));
    EXPECT_EQ(f.callsSettled(), (std::vector<std::string>{"reset 0", "case 07070707 pid 8212"}));

    // The delegate has to offer the callback as well: the setting lets the type through, and this
    // flag says that there is someone to hand it to.
    f.delegate->other = true;
    f.manager->setEnableOtherAdvertisementTypes(true);
    f.manager->handlePeripheralDiscovered(hookReport(0x08, "4c00100512345678"));
    const auto calls = f.callsSettled();
    // The inbox still holds the calls from the Find My half, so the newest one is compared, not
    // the whole list.
    EXPECT_EQ(calls.back(), "other 08080808 type 16");
    EXPECT_FALSE(f.manager->shouldSuppress(WexCentralManager::key(hookPeripheral(0x08))));
    // Setting a flag to its current value changes nothing.
    f.manager->setEnableOtherAdvertisementTypes(true);
    // A repeated setting must not clear the list, which would show up as one more reset call.
    EXPECT_EQ(f.callsSettled().size(), calls.size());
}

// The backend's "still here" repeat is told apart from a new advertisement.
TEST(WexCentralManagerHook, PresenceRefreshIsPassedOnAsARefresh) {
    // Both reports have the same peripheral and the same bytes, and only the flag differs. The
    // choice of callback therefore rests on isRefresh and not on whether the manager has seen the
    // data before.
    HookFixture f;
    auto report = hookReport(0x09, kHookProximityHex);
    f.manager->handlePeripheralDiscovered(report);
    report.isRefresh = true;
    f.manager->handlePeripheralDiscovered(report);
    EXPECT_EQ(f.callsSettled(), (std::vector<std::string>{"pp 09090909 30 pid 8212 rssi -50", "refresh 09090909 pid 8212"}));
}
