// The preferences' device operations over real suite files: removing every
// device, forgetting ignored ones, stats eligibility and unpairing the Host
// Swap peers.

#include "../SyncedPreferencesFixture.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <variant>

using PreferencesTesting::SyncedPreferencesTest;
using WexBase::Date;
using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;

namespace {

// Builds a description with only the fields these tests need. The address stays unset unless a
// text is given; the text is then parsed and stored as raw data, the form in which the fixture
// uses it as a key of identifiersByAddress.
DeviceDescription record(const std::string& id, DeviceKind kind = DeviceKind::accessory,
                         const std::optional<std::string>& address = std::nullopt) {
    DeviceDescription description;
    description.id = id;
    description.kind = kind;
    if (address) description.address = WexFoundation::WCBluetoothAddress(std::string_view(*address)).dataRepresentation();
    return description;
}

} // namespace

class PreferenceOperations : public SyncedPreferencesTest {
protected:
    // Gives each test three devices with counts and dates to lose. B's count is stored under both
    // of its identifiers and its date only under B-ALT, so an operation that clears by the primary
    // identifier alone leaves entries behind and fails the tests.
    PreferenceOperations() {
        prefs = makePreferences();
        // B is known by the alternate identifier B-ALT through its address.
        registry->descriptions = {record("A"), record("B", DeviceKind::accessory, "aa:bb:cc:dd:ee:02"), record("C")};
        // Reads the second description and dereferences its address, so the list must be filled
        // first and B must stay second with an address.
        registry->identifiersByAddress[*registry->descriptions[1].address] = {"B-ALT"};
        prefs->connectionCountsPerDeviceID().setWrappedValue({{"A", 1}, {"B", 2}, {"B-ALT", 2}, {"C", 3}});
        prefs->lastSeenDatePerDevice().setWrappedValue({{"A", Date{1}}, {"B-ALT", Date{2}}, {"C", Date{3}}});
        // The key holds B's address, so this entry relates to a removed device and can show that
        // removal leaves it alone.
        prefs->hostSpecificPeripheralIDs().setWrappedValue({{"HOST-aa:bb:cc:dd:ee:02", "ID"}});
    }
};

// Forgetting devices clears what is keyed by device identifier. The count of one at the end is the
// fixture's own entry, so the host-specific identifiers are not part of the reset.
TEST_F(PreferenceOperations, RemoveAllDevicesForgetsCountsAndDatesButKeepsHostSpecificIDs) {
    prefs->removeAllDevices();
    EXPECT_TRUE(registry->descriptions.empty());
    EXPECT_TRUE(prefs->connectionCountsPerDeviceID().wrappedValue().empty());
    EXPECT_TRUE(prefs->lastSeenDatePerDevice().wrappedValue().empty());
    EXPECT_EQ(prefs->hostSpecificPeripheralIDs().wrappedValue().size(), 1u);
}

TEST_F(PreferenceOperations, DeletingIgnoredDescriptionsForgetsOnlyDevicesIgnoredDirectlyOrByAlternate) {
    {
        // A pass with nothing to remove still logs its line, with a count of 0. The block ends
        // this capture before the second pass starts its own.
        WexTesting::LogLines log;
        prefs->deleteDescriptionsForAllIgnoredDevices();
        EXPECT_TRUE(registry->removed.empty());
        EXPECT_TRUE(log.contains("Cleared data for 0 ignored device description(s)"));
    }
    // Three identifiers yield two removals: A matches directly, B-ALT leads to B through the
    // address, and GONE belongs to no description.
    registry->ignoredIdentifiers = {"A", "B-ALT", "GONE"};
    WexTesting::LogLines log;
    prefs->deleteDescriptionsForAllIgnoredDevices();
    // The registry is asked to remove B by its primary identifier, although only B-ALT was on the
    // ignored list.
    EXPECT_EQ(registry->removed, (std::vector<std::string>{"A", "B"}));
    // Both of B's entries go, the one under B and the one under B-ALT, which leaves C alone.
    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue(), (std::map<std::string, std::int64_t>{{"C", 3}}));
    EXPECT_EQ(prefs->lastSeenDatePerDevice().wrappedValue(), (std::map<std::string, Date>{{"C", Date{3}}}));
    // The ignored list itself is kept, GONE included, so clearing the data does not make a device
    // count as no longer ignored.
    EXPECT_EQ(registry->ignoredIdentifiers.size(), 3u);
    EXPECT_TRUE(log.contains("Cleared data for 2 ignored device description(s)"));
}

TEST_F(PreferenceOperations, StatsEligibilityAnswersWithTheFirstReasonThatApplies) {
    // The other records are accessories by default, so H is the one device that can pass when
    // collection is limited to headsets.
    registry->descriptions.push_back(record("H", DeviceKind::headset));
    registry->ignoredIdentifiers = {"A", "B-ALT"};
    struct Case {
        std::string id;
        bool statsEnabled;
        bool headsetsOnly;
        std::optional<std::string> reason; // none: eligible
    };
    // A is on the list itself and gets the per-device reason, while B is found only through B-ALT
    // and gets "ignored". C appears three times with different switches, which shows that its
    // answer depends on the settings and not on its record alone.
    const std::vector<Case> cases{
        {"C", false, false, "stats collection is disabled globally"},
        {"A", true, false, "stats collection is disabled for device"},
        {"B", true, false, "ignored"},
        {"NONE", true, false, "couldn't find a device description"},
        {"C", true, true, "not a headset"},
        {"H", true, true, std::nullopt},
        {"C", true, false, std::nullopt},
    };
    for (const auto& test : cases) {
        prefs->isStatsCollectionEnabled().setWrappedValue(test.statsEnabled);
        // Written in every round, false included, because the value outlives the round. Without
        // that, the last case would inherit true from H's round and C would be refused as not a
        // headset.
        standard->setValue(WexBase::Value(test.headsetsOnly), "WMDisableHeadsetCollectionForNonHeadsetDevices");
        WexTesting::LogLines log;
        EXPECT_EQ(prefs->isDeviceEligibleForStats(test.id), !test.reason) << test.id;
        std::vector<std::string> lines;
        // Other messages may be logged during the call, so only the lines about eligibility are
        // compared.
        for (const auto& line : log.lines()) {
            if (line.find("eligible") != std::string::npos) lines.push_back(line);
        }
        if (test.reason) {
            // Comparing the whole list demands exactly one line, so a check that went on and
            // logged a second reason would fail.
            EXPECT_EQ(lines, (std::vector<std::string>{"Device with id " + test.id + " is not eligible for stats: " +
                                                       *test.reason}));
        } else {
            EXPECT_TRUE(lines.empty()) << test.id;
        }
    }
}

TEST_F(PreferenceOperations, UnpairingAllPeersEmptiesThePairedKeysAndKeepsTheSharedKey) {
    prefs->modifyPairedMultiHostKeys([](std::vector<WexCore::HostSwapPairedKey>& keys) {
        keys.push_back({"PEER", WexBase::Data{1, 2}, Date{5}, "key"});
        return true;
    });
    advance(5); // the first iCloud synchronisation settles, so the shared key can be made
    const auto shared = prefs->ensureSharedMultiHostKey();
    // Stops here if no key was made; otherwise the last comparison could pass with none equal to
    // none.
    ASSERT_TRUE(shared);
    // Confirms that there is a peer to unpair, so that the empty list afterwards is the work of
    // the call.
    ASSERT_EQ(prefs->pairedMultiHostKeys().size(), 1u);
    prefs->unpairAllHostSwapPeers();
    EXPECT_TRUE(prefs->pairedMultiHostKeys().empty());
    EXPECT_EQ(prefs->sharedMultiHostKey(), shared);
}

TEST_F(PreferenceOperations, StatsDisabledIdentifiersAreTheRegistrysIgnoredList) {
    // The repeated B and the unsorted order must come back as they are: the getter neither sorts
    // nor drops duplicates.
    registry->ignoredIdentifiers = {"B", "A", "B"};
    EXPECT_EQ(prefs->statsCollectionDisabledDeviceIdentifiers(), (std::vector<std::string>{"B", "A", "B"}));
    // The setter replaces the whole list in the registry and does not add to it.
    prefs->setStatsCollectionDisabledDeviceIdentifiers({"C"});
    EXPECT_EQ(registry->ignoredIdentifiers, (std::vector<std::string>{"C"}));
}

TEST_F(PreferenceOperations, ShortcutPropertiesReadAndWriteTheirActionsRecord) {
    using WexCore::KeyboardShortcut;
    using WexCore::KeyCombination;
    using Prefs = WexCore::SyncedPreferences;
    // Pairs each built-in action with its getter and setter as member pointers, so one loop can
    // check that all three properties follow the same rules.
    struct Case {
        const KeyboardShortcut& builtIn;
        std::optional<KeyCombination> (Prefs::*get)() const;
        void (Prefs::*set)(const std::optional<KeyCombination>&);
    };
    const Case cases[] = {
        {KeyboardShortcut::showProxCard(), &Prefs::manualProxCardShortcut, &Prefs::setManualProxCardShortcut},
        {KeyboardShortcut::showNowPlayingHUD(), &Prefs::nowPlayingHUDShortcut, &Prefs::setNowPlayingHUDShortcut},
        {KeyboardShortcut::toggleAudioInputLock(), &Prefs::audioInputLockShortcut, &Prefs::setAudioInputLockShortcut},
    };
    // Looks the record up afresh on each call, by key, and returns a copy, so a result taken
    // earlier is not changed by later writes.
    const auto storedRecord = [&](const KeyboardShortcut& builtIn) -> std::optional<KeyboardShortcut> {
        for (const auto& record : prefs->keyboardShortcuts().wrappedValue().records) {
            if (record.key == builtIn.key) return record;
        }
        return std::nullopt;
    };
    // An unconfigured stored record of the action answers none too.
    auto unconfigured = KeyboardShortcut::showNowPlayingHUD();
    // The record carries a combination but is not configured. The getter must therefore go by the
    // flag: one that only looked for a shortcut would answer with key code 30.
    unconfigured.shortcut = KeyCombination::make(30, KeyCombination::command);
    WexCore::SyncedPreferences::ShortcutList stored;
    // Only one of the three actions has a record at the start. The loop thus covers both paths of
    // the setter, replacing a stored record and adding a new one.
    stored.records = {unconfigured};
    prefs->keyboardShortcuts().setWrappedValue(stored);

    std::int64_t keyCode = 30;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.builtIn.actionIdentifier);
        EXPECT_FALSE((prefs.get()->*test.get)()) << "never configured";
        // The codes run 31, 32, 33, all different from the stored 30 and from each other, so a
        // property that read another action's record would be noticed.
        const auto combination = KeyCombination::make(++keyCode, KeyCombination::command | KeyCombination::shift);
        (prefs.get()->*test.set)(combination);
        EXPECT_EQ((prefs.get()->*test.get)(), combination);
        ASSERT_TRUE(storedRecord(test.builtIn));
        EXPECT_TRUE(storedRecord(test.builtIn)->isConfigured);

        (prefs.get()->*test.set)(std::nullopt);
        EXPECT_FALSE((prefs.get()->*test.get)());
        // Clearing a shortcut does not delete the record: it stays with its identifier, without a
        // combination and marked as not configured.
        const auto kept = storedRecord(test.builtIn);
        ASSERT_TRUE(kept) << "the record stays";
        EXPECT_FALSE(kept->isConfigured);
        EXPECT_FALSE(kept->shortcut);
        EXPECT_EQ(kept->actionIdentifier, test.builtIn.actionIdentifier);
    }
    // One seeded record plus two added ones makes three; a setter that appended on every write
    // would leave more.
    EXPECT_EQ(prefs->keyboardShortcuts().wrappedValue().records.size(), 3u) << "each write replaced its own record";
}

TEST_F(PreferenceOperations, EnabledActionHUDEventsAreTheConfigurableOnesNotDisabled) {
    using WexCore::ActionHUDTriggerEvent;
    const auto& all = WexCore::ActionHUDTriggerEvents::allCases();
    // The set serves comparisons of enabled events, where order is irrelevant, while the original
    // sequence supplies the order expected of the stored disabled list.
    const std::set<ActionHUDTriggerEvent> everything(all.begin(), all.end());

    // A non-configurable event in the stored list is never enabled, and a write drops it.
    prefs->disabledActionHUDTriggerEvents().setWrappedValue(
        {ActionHUDTriggerEvent::shortcutInvocation, ActionHUDTriggerEvent::volume});
    // Only volume is taken out, although shortcutInvocation was stored as disabled too. The sets
    // can match only because allCases does not list that event.
    auto expected = everything;
    expected.erase(ActionHUDTriggerEvent::volume);
    EXPECT_EQ(prefs->enabledActionHUDTriggerEvents(), expected);

    struct Case {
        const char* name;
        std::set<ActionHUDTriggerEvent> enabled;
        std::vector<ActionHUDTriggerEvent> disabled;
    };
    std::set<ActionHUDTriggerEvent> withoutTwo = everything;
    withoutTwo.erase(ActionHUDTriggerEvent::brightness);
    withoutTwo.erase(ActionHUDTriggerEvent::headsetCaseOpened);
    const Case cases[] = {
        {"all", everything, {}},
        {"none", {}, std::vector<ActionHUDTriggerEvent>(all.begin(), all.end())},
        // In allCases order, whatever order the set holds them in.
        {"two left out", withoutTwo, {ActionHUDTriggerEvent::headsetCaseOpened, ActionHUDTriggerEvent::brightness}},
        {"non-configurable only", {ActionHUDTriggerEvent::lowBatteryAlert}, std::vector<ActionHUDTriggerEvent>(all.begin(), all.end())},
    };
    for (const auto& test : cases) {
        // The setter takes the enabled set but stores its complement within allCases. An empty set
        // therefore stores every listed event, and so does a set holding just lowBatteryAlert.
        prefs->setEnabledActionHUDTriggerEvents(test.enabled);
        EXPECT_EQ(prefs->disabledActionHUDTriggerEvents().wrappedValue(), test.disabled) << test.name;
        // Reading back gives only configurable events, so the expectation is filtered the same
        // way: for the last case it becomes empty.
        std::set<ActionHUDTriggerEvent> configurable;
        for (const auto event : test.enabled) {
            if (WexCore::ActionHUDTriggerEvents::isConfigurable(event)) configurable.insert(event);
        }
        EXPECT_EQ(prefs->enabledActionHUDTriggerEvents(), configurable) << test.name;
    }
}

TEST_F(PreferenceOperations, WidgetSignalFiresAtOnceAndOncePerDistinctChangeOnTheMainQueue) {
    // Atomic because the callback might run on another thread, which is the very failure that
    // offMain records. The flag is only ever set, so one wrong delivery is enough to fail the
    // check at the end.
    std::atomic<int> events{0};
    std::atomic<bool> offMain{false};
    auto token = prefs->nowPlayingWidgetSettingsChanged().sink([&](const std::monostate&) {
        if (!platform::dispatch::mainQueue().isCurrent()) offMain = true;
        ++events;
    });
    // Events arrive through the main queue, so each count is read only after the queue has been
    // drained.
    drainMain();
    EXPECT_EQ(events, 1) << "one event for the subscription";

    prefs->nowPlayingSkipInterval().setWrappedValue(prefs->nowPlayingSkipInterval().wrappedValue());
    prefs->nowPlayingHideDetailsOnLockScreen().setWrappedValue(prefs->nowPlayingHideDetailsOnLockScreen().wrappedValue());
    drainMain();
    EXPECT_EQ(events, 1) << "equal writes";

    // Four settings change before a single drain, and each must give its own event: 1 + 4 = 5.
    // Merging them into one would give 2. The switches are inverted so that the write is a change
    // whatever the default.
    prefs->nowPlayingSkipInterval().setWrappedValue(WexCore::NowPlayingSkipInterval::skip30Seconds);
    prefs->nowPlayingArtworkEffectsEnabled().setWrappedValue(!prefs->nowPlayingArtworkEffectsEnabled().wrappedValue());
    prefs->nowPlayingAppDenyList().setWrappedValue({"org.example.Player"});
    prefs->nowPlayingHideDetailsOnLockScreen().setWrappedValue(!prefs->nowPlayingHideDetailsOnLockScreen().wrappedValue());
    drainMain();
    EXPECT_EQ(events, 5);
    EXPECT_FALSE(offMain);

    token.cancel();
    // The list still holds one app, so emptying it is a real change that would have raised the
    // count to 6 with the subscription alive.
    prefs->nowPlayingAppDenyList().setWrappedValue({});
    drainMain();
    EXPECT_EQ(events, 5) << "nothing after the token ends";
}
