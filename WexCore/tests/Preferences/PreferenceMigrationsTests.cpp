// The menu-bar and HUD migrations and the audio-device registration over
// real suite files: the process role and platform level are injected, except
// in the child processes, which run at the WEXLO_OS_VERSION they are given.

#include "../SyncedPreferencesFixture.hpp"

#include "WexCore/Host/WCHostCapabilities.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "testing/ConfirmedWriters.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <cstdlib>

using PreferencesTesting::SyncedPreferencesTest;
using WexCore::ActionHUDTriggerEvent;
using WexCore::DashboardStatusItemBehavior;
using WexCore::DashboardStatusItemIconStyle;
using WexFoundation::ProcessRoles;

namespace {

// Keys in the group suite that mark a migration as done. Removing one makes the migration run
// again, which the table tests do before each row.
constexpr const char* kMenuBarFlag = "migratedToNewMenuBarIconSettings";
constexpr const char* kHUDFlag = "migratedHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystem";
constexpr const char* kHUDLine = "[HIDE NATIVE SYSTEM HUD]";

// The HUD migration's lines, from their marker on.
std::vector<std::string> hudLines(LogRecorder& log) {
    // Each result starts right after the marker, so it keeps the space that followed it. That is
    // why the expected texts below begin with a space.
    std::vector<std::string> lines;
    for (const auto& line : log.lines()) {
        if (const auto at = line.find(kHUDLine); at != std::string::npos) lines.push_back(line.substr(at + std::strlen(kHUDLine)));
    }
    return lines;
}

} // namespace

class PreferenceMigrations : public SyncedPreferencesTest {
protected:
    // The default is a role that may migrate, at level 27.0, where the native HUD cannot be
    // disabled and the HUD migration therefore applies.
    PreferenceMigrations() { prefs = make(ProcessRoles{.wexloSettingsApp = true}); }

    // Without a version, the process's own (WEXLO_OS_VERSION, else the platform level).
    std::shared_ptr<WexCore::SyncedPreferences> make(ProcessRoles roles, std::optional<std::string> version = "27.0") {
        auto options = preferenceOptions();
        options.roles = roles;
        if (version) {
            // The version is captured by value because the closure is kept in the options after
            // this function's parameter is gone.
            options.supportsDisableSystemHUD = [version] {
                // Only the version is injected; the rule that judges it is the real one.
                return WexCore::WCHostCapabilities::systemHUDCanBeDisabled(LodoFoundation::SoftwareVersion::literal(*version));
            };
        }
        // Processes that use the same root meet at this lock, which the test of simultaneous
        // starts depends on.
        options.migrationsLockPath = root() / "PreferenceMigrations.lock";
        return WexCore::SyncedPreferences::make(std::move(options));
    }
    // A missing key reads as false, so an absent flag and an unset one look alike here.
    bool flag(const char* key) const { return group->boolForKey(key).value_or(false); }
};

TEST_F(PreferenceMigrations, MenuBarMigrationTurnsTheOldBooleansIntoTheNewSettingsOnce) {
    struct Case {
        bool statusItem;
        bool clickToConnect;
        DashboardStatusItemIconStyle style;
        DashboardStatusItemBehavior behavior;
    };
    // The status item decides the style and click-to-connect the behaviour. Off and on give noIcon
    // and connectToFavoriteHeadset, on and off give app and showDeviceList, so two rows cover both
    // values of both old settings.
    const Case cases[] = {
        {false, true, DashboardStatusItemIconStyle::noIcon, DashboardStatusItemBehavior::connectToFavoriteHeadset},
        {true, false, DashboardStatusItemIconStyle::app, DashboardStatusItemBehavior::showDeviceList},
    };
    for (const auto& test : cases) {
        // The first row leaves the flag set, and without this the second row's migration would do
        // nothing.
        group->removeValue(kMenuBarFlag);
        group->setValue(WexBase::Value(test.statusItem), "statusItemEnabled");
        group->setValue(WexBase::Value(test.clickToConnect), "mbc");
        prefs = make(ProcessRoles{.wexloHelper = true});
        // Neither row expects hostBattery, so a matching style afterwards can only have been
        // written by the migration.
        prefs->dashboardStatusItemIconStyle().setWrappedValue(DashboardStatusItemIconStyle::hostBattery);
        prefs->migrateToNewMenuBarIconSettingsIfNeeded();
        EXPECT_EQ(prefs->dashboardStatusItemIconStyle().wrappedValue(), test.style);
        EXPECT_EQ(prefs->dashboardStatusItemBehavior().wrappedValue(), test.behavior);
        EXPECT_TRUE(flag(kMenuBarFlag));
        // Done once: a later change stays.
        prefs->dashboardStatusItemIconStyle().setWrappedValue(DashboardStatusItemIconStyle::hostBattery);
        // The old booleans are still stored, so it is the flag alone that stops this call from
        // overwriting the later choice.
        prefs->migrateToNewMenuBarIconSettingsIfNeeded();
        EXPECT_EQ(prefs->dashboardStatusItemIconStyle().wrappedValue(), DashboardStatusItemIconStyle::hostBattery);
    }
}

TEST_F(PreferenceMigrations, MigrationsDoNothingOutsideTheHelperAndTheSettingsApplication) {
    prefs = make(ProcessRoles{.appExtension = true});
    // Gives the HUD migration something to do: in a permitted role at this level it would switch
    // hiding off and disable both events.
    prefs->isHideNativeVolumeHUDEnabled().setWrappedValue(true);
    prefs->migrateToNewMenuBarIconSettingsIfNeeded();
    prefs->migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
    EXPECT_FALSE(flag(kMenuBarFlag));
    EXPECT_FALSE(flag(kHUDFlag));
    // The style read when nothing has been migrated or set.
    EXPECT_EQ(prefs->dashboardStatusItemIconStyle().wrappedValue(), DashboardStatusItemIconStyle::app);
    EXPECT_TRUE(prefs->isHideNativeVolumeHUDEnabled().wrappedValue());
    EXPECT_TRUE(prefs->disabledActionHUDTriggerEvents().wrappedValue().empty());
}

TEST_F(PreferenceMigrations, HUDMigrationCases) {
    using E = ActionHUDTriggerEvent;
    const std::string required =
        " Disable native system HUD migration required: user had setting enabled and current system doesn't support "
        "the feature";
    const std::string policy =
        " Applying default policy of disabling Wexlo volume and brightness HUDs on system that doesn't support hiding "
        "the native macOS HUD";
    // The markers tell whether the migration itself disabled an event for a user who had hiding
    // on. They stay false for an event that was already disabled, and in the rows where hiding is
    // off.
    struct Case {
        const char* name;
        bool hiding;
        std::vector<E> before;
        std::vector<E> after;
        bool volumeMarker;
        bool brightnessMarker;
        std::vector<std::string> lines;
    };
    // Events are appended to the user's list without reordering it. In the second row [nowPlaying,
    // volume] gains brightness at the end, and only the brightness marker is set. The third row
    // has both already, so nothing is written back and the line about writing is absent. With
    // hiding off, the fourth row gets the same two events under the default policy but no markers,
    // and the fifth logs nothing.
    const Case cases[] = {
        {"hiding on, nothing disabled", true, {}, {E::volume, E::brightness}, true, true,
         {required, " Disabling Wexlo volume HUD trigger", " Disabling Wexlo brightness HUD trigger",
          " Writing disabledActionHUDTriggerEvents preference back: [volume, brightness]", " Finished migration"}},
        {"hiding on, volume disabled", true, {E::nowPlaying, E::volume}, {E::nowPlaying, E::volume, E::brightness}, false, true,
         {required, " Disabling Wexlo brightness HUD trigger",
          " Writing disabledActionHUDTriggerEvents preference back: [nowPlaying, volume, brightness]",
          " Finished migration"}},
        {"hiding on, both disabled", true, {E::brightness, E::volume}, {E::brightness, E::volume}, false, false,
         {required, " Finished migration"}},
        {"hiding off, nothing disabled", false, {}, {E::volume, E::brightness}, false, false, {policy}},
        {"hiding off, both disabled", false, {E::volume, E::brightness}, {E::volume, E::brightness}, false, false, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The rows share one set of preferences. The markers are cleared along with the flag, or a
        // true left by the first row would show up in the later ones.
        for (const char* key : {kHUDFlag, "volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem",
                                "brightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem"}) {
            group->removeValue(key);
        }
        prefs->isHideNativeVolumeHUDEnabled().setWrappedValue(test.hiding);
        prefs->disabledActionHUDTriggerEvents().setWrappedValue(test.before);
        // Made after the row's setup and anew for each row, so it holds this migration's lines
        // alone.
        LogRecorder log("SyncedPreferences");
        prefs->migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
        EXPECT_EQ(prefs->disabledActionHUDTriggerEvents().wrappedValue(), test.after);
        EXPECT_EQ(prefs->volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(), test.volumeMarker);
        EXPECT_EQ(prefs->brightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(), test.brightnessMarker);
        // Hiding ends up off in all rows, including those where it was on.
        EXPECT_FALSE(prefs->isHideNativeVolumeHUDEnabled().wrappedValue());
        // The flag is set even where there was nothing to change, so such a user is not visited
        // again later.
        EXPECT_TRUE(flag(kHUDFlag));
        EXPECT_EQ(hudLines(log), test.lines);

        // Once only: the user may enable the events again.
        prefs->disabledActionHUDTriggerEvents().setWrappedValue({});
        prefs->migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
        EXPECT_TRUE(prefs->disabledActionHUDTriggerEvents().wrappedValue().empty());
    }
}

TEST_F(PreferenceMigrations, MarkersAreReadWriteBooleansOfTheGroupSuite) {
    prefs->setVolumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(true);
    EXPECT_EQ(group->boolForKey("volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem"), true);
    prefs->setBrightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(true);
    // Switches one marker off while the other is on, which shows that the two do not share a key.
    prefs->setVolumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem(false);
    EXPECT_FALSE(prefs->volumeHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem());
    EXPECT_TRUE(prefs->brightnessHUDDisabledByHideNativeSystemHUDMigrationOnUnsupportedSystem());
}

// Runs in a child at the platform level of its WEXLO_OS_VERSION.
TEST_F(PreferenceMigrations, HUDChild) {
    // Both conditions are needed: an ordinary run of the suite, or a child started for another
    // test, skips this.
    if (!isChild() || !std::getenv("WEXLO_HUD_MIGRATION_CHILD")) GTEST_SKIP() << "runs only as a child";
    // No version is injected, so the level comes from the environment the parent gave this
    // process.
    prefs = make(ProcessRoles{.wexloHelper = true}, std::nullopt);
    prefs->migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(PreferenceMigrations, HUDMigrationRunsFromPlatformLevel26Point3) {
    struct Case {
        const char* version;
        bool runs;
    };
    // The first two rows stand on either side of the boundary. 27.0 has a smaller minor number
    // than 26.3, so it would fail if the minor number were compared without the major one.
    for (const auto& test : {Case{"26.2", false}, Case{"26.3", true}, Case{"27.0", true}}) {
        SCOPED_TRACE(test.version);
        group->removeValue(kHUDFlag);
        prefs->isHideNativeVolumeHUDEnabled().setWrappedValue(true);
        prefs->disabledActionHUDTriggerEvents().setWrappedValue({});
        // The parent lets go of its preferences before the child changes the files; the checks
        // afterwards go through a new instance.
        prefs.reset();
        const auto status = runChild("PreferenceMigrations.HUDChild", {std::string("WEXLO_OS_VERSION=") + test.version,
                                                                        "WEXLO_HUD_MIGRATION_CHILD=1"});
        EXPECT_TRUE(status.exited() && status.value == 0);
        // Making the preferences must not migrate by itself: this instance is at 27.0, and
        // otherwise the 26.2 row would find the flag set by the parent.
        prefs = make(ProcessRoles{.wexloSettingsApp = true});
        EXPECT_EQ(flag(kHUDFlag), test.runs);
        // Below the boundary the user's hiding stays on; from 26.3 it is switched off.
        EXPECT_EQ(prefs->isHideNativeVolumeHUDEnabled().wrappedValue(), !test.runs);
        const std::vector<ActionHUDTriggerEvent> disabled =
            test.runs ? std::vector<ActionHUDTriggerEvent>{ActionHUDTriggerEvent::volume, ActionHUDTriggerEvent::brightness}
                      : std::vector<ActionHUDTriggerEvent>{};
        EXPECT_EQ(prefs->disabledActionHUDTriggerEvents().wrappedValue(), disabled);
    }
}

// Runs in a child: dies (SIGKILL) once the first menu-bar write is stored.
TEST_F(PreferenceMigrations, KilledMenuBarChild) {
    if (!isChild() || !std::getenv("WEXLO_MENU_BAR_KILLED_CHILD")) GTEST_SKIP() << "runs only as a child";
    prefs = make(ProcessRoles{.wexloHelper = true});
    // A property's observers hear of a write once it is stored.
    auto token = prefs->dashboardStatusItemIconStyle().observe({}, [](const DashboardStatusItemIconStyle&) { std::raise(SIGKILL); });
    prefs->migrateToNewMenuBarIconSettingsIfNeeded();
    ADD_FAILURE() << "still alive after the first write";
    // Reached only if the signal did not end the process. Passing true reports a failure, and the
    // parent's check for death by signal fails as well.
    WexTesting::endWriter(true);
}

TEST_F(PreferenceMigrations, MenuBarMigrationKilledBetweenItsWritesRunsAgainOnTheNextStart) {
    // Chosen so that both outcomes, noIcon and connectToFavoriteHeadset, differ from what the
    // other case gives.
    group->setValue(WexBase::Value(false), "statusItemEnabled");
    group->setValue(WexBase::Value(true), "mbc");
    prefs.reset();
    const auto status = runChild("PreferenceMigrations.KilledMenuBarChild", {"WEXLO_MENU_BAR_KILLED_CHILD=1"});
    // Demands death by a signal; a normal exit would mean that the migration was not interrupted
    // and the checks below test nothing.
    ASSERT_TRUE(status.signalled());
    // The flag must come after both settings. Were it written first, this interrupted run would
    // count as done and the behaviour would be lost for good.
    EXPECT_FALSE(flag(kMenuBarFlag));
    EXPECT_EQ(group->value("mainMenuBarIconStyle"), WexBase::Value(std::int64_t{0})) << "noIcon";
    EXPECT_FALSE(group->value("mainMenuBarIconBehavior")) << "the second write never happened";

    // Stands for the next start. The old booleans are still in the suite, so the repeated run
    // arrives at the same style and adds the missing behaviour.
    prefs = make(ProcessRoles{.wexloHelper = true});
    prefs->migrateToNewMenuBarIconSettingsIfNeeded();
    EXPECT_TRUE(flag(kMenuBarFlag));
    EXPECT_EQ(prefs->dashboardStatusItemIconStyle().wrappedValue(), DashboardStatusItemIconStyle::noIcon);
    EXPECT_EQ(prefs->dashboardStatusItemBehavior().wrappedValue(), DashboardStatusItemBehavior::connectToFavoriteHeadset);
}

// A writer: runs both migrations as a starting process would, and says whether it migrated.
TEST_F(PreferenceMigrations, Starter) {
    // Null unless the test was launched by runConfirmedWriters(), so an ordinary run skips it.
    if (!WexTesting::writerName()) GTEST_SKIP() << "runs only as a confirmed writer";
    prefs = make(ProcessRoles{.wexloSettingsApp = true});
    LogRecorder log("SyncedPreferences");
    prefs->migrateToNewMenuBarIconSettingsIfNeeded();
    prefs->migrateHideNativeSystemHUDAndActionHUDSettingsOnUnsupportedSystemIfNeeded();
    // The HUD lines serve as the sign of having migrated: the parent leaves volume and brightness
    // enabled, so whichever process does the work logs something, while one that finds the flag
    // set logs nothing.
    if (!hudLines(log).empty()) WexTesting::confirm("migrated");
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(PreferenceMigrations, ProcessesStartingTogetherMigrateOnce) {
    // An entry unrelated to the migration, to show that the user's own choice survives and stays
    // in front.
    prefs->disabledActionHUDTriggerEvents().setWrappedValue({ActionHUDTriggerEvent::nowPlaying});
    prefs.reset();
    // Three processes run Starter against the same files, each calling both migrations as it
    // starts.
    const auto run = WexTesting::runConfirmedWriters(
        {.filter = "PreferenceMigrations.Starter", .environment = {childEnvironment()}, .writers = 3, .folder = folder.path()});
    EXPECT_TRUE(run.failures.empty()) << ::testing::PrintToString(run.failures);
    // Exactly one confirmation. Two entries would mean that two processes both found the flag
    // unset and did the work; an empty list would mean that none did.
    EXPECT_EQ(run.confirmed, std::vector<std::string>{"migrated"});
    prefs = make(ProcessRoles{.wexloSettingsApp = true});
    // The exact list also excludes volume or brightness being appended twice.
    EXPECT_EQ(prefs->disabledActionHUDTriggerEvents().wrappedValue(),
              (std::vector<ActionHUDTriggerEvent>{ActionHUDTriggerEvent::nowPlaying, ActionHUDTriggerEvent::volume,
                                                  ActionHUDTriggerEvent::brightness}));
    EXPECT_TRUE(flag(kMenuBarFlag));
    EXPECT_TRUE(flag(kHUDFlag));
}

namespace {

// The tests need it merely as one element that makes a list non-empty; the scripted registry does
// not look at its contents.
WexFoundation::AudioDeviceDescriptor speaker() {
    using Descriptor = WexFoundation::AudioDeviceDescriptor;
    return Descriptor("UID-1", "Model", std::nullopt, Descriptor::Scope::output, Descriptor::Transport::USB, "Speaker",
                      WexBase::Date{1}, WexBase::Date{1});
}

// Answers the audio registration with a scripted result and records whether
// reconciliation was asked for.
class AudioRegistry : public PreferencesTesting::RecordingRegistry {
public:
    // Ignores the descriptors and the second argument. The last argument is what the preferences
    // decided about reconciliation, and that is what the tests examine.
    WexFoundation::AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<WexFoundation::AudioDeviceDescriptor>&, bool, bool reconcile) override {
        reconcileAsked.push_back(reconcile);
        return result;
    }
    // Reports no replacements until a test fills it in.
    WexFoundation::AudioDeviceDescriptorReconciliationResult result;
    // One entry per registration, in call order, so back() belongs to the latest call.
    std::vector<bool> reconcileAsked;
};

} // namespace

class AudioDeviceRegistration : public PreferenceMigrations {
protected:
    // Replaces the preferences made by the base class with ones that use the scripted registry.
    // The member audio is declared further down, but members are initialised before the
    // constructor's body runs, so it exists here.
    AudioDeviceRegistration() {
        auto options = preferenceOptions();
        options.deviceDescriptions = audio;
        prefs = WexCore::SyncedPreferences::make(std::move(options));
    }
    std::shared_ptr<AudioRegistry> audio = std::make_shared<AudioRegistry>();
};

TEST_F(AudioDeviceRegistration, MovesOnlyTheInputLockedIdentifiersTheRegistryReplaced) {
    prefs->inputLockedAudioDeviceUID().setWrappedValue("OLD");
    prefs->secondaryInputLockedAudioDeviceUID().setWrappedValue("KEEP");
    // OLD is the primary identifier and must become NEW. KEEP has no entry and must stay, and
    // OTHER matches neither setting, so it must have no effect.
    audio->result.replacedCoreAudioUIDs = {{"OLD", "NEW"}, {"OTHER", "ELSE"}};
    LogRecorder log("SyncedPreferences");
    const auto result = prefs->registerAudioDeviceDescriptors({speaker()}, true, false);
    // The caller gets the registry's result back complete, including the pair that matched no
    // setting.
    EXPECT_EQ(result.replacedCoreAudioUIDs, audio->result.replacedCoreAudioUIDs);
    EXPECT_EQ(prefs->inputLockedAudioDeviceUID().wrappedValue(), "NEW");
    EXPECT_EQ(prefs->secondaryInputLockedAudioDeviceUID().wrappedValue(), "KEEP");
    // Collects every migration line, so an unwanted one for the secondary identifier or for OTHER
    // would make the comparison fail.
    std::vector<std::string> migrations;
    for (const auto& line : log.lines()) {
        if (const auto at = line.find("Migrating "); at != std::string::npos) migrations.push_back(line.substr(at));
    }
    EXPECT_EQ(migrations, std::vector<std::string>{"Migrating primary input-locked audio device UID from OLD to NEW"});

    // A replaced secondary with no primary: "<nil>" stays none.
    prefs->inputLockedAudioDeviceUID().setWrappedValue(std::nullopt);
    audio->result.replacedCoreAudioUIDs = {{"KEEP", "MOVED"}};
    // Replacements are applied even though the list is empty and the snapshot incomplete; those
    // conditions matter for reconciliation, not for moving identifiers.
    prefs->registerAudioDeviceDescriptors({}, false, false);
    // The missing primary must not be turned into a text value while the secondary is moved.
    EXPECT_FALSE(prefs->inputLockedAudioDeviceUID().wrappedValue());
    EXPECT_EQ(prefs->secondaryInputLockedAudioDeviceUID().wrappedValue(), "MOVED");
}

TEST_F(AudioDeviceRegistration, AsksOnceForLegacyReconciliationWithACompleteNonEmptySnapshot) {
    const std::vector<WexFoundation::AudioDeviceDescriptor> one{speaker()};
    // The two inputs besides the descriptors are whether the snapshot is complete and whether the
    // caller allows reconciliation; asked is what the registry should be told.
    struct Case {
        const char* name;
        std::vector<WexFoundation::AudioDeviceDescriptor> descriptors;
        bool complete;
        bool reconcile;
        bool asked;
    };
    // The order of the rows matters, because they share one suite. The first three each lack one
    // condition and must leave the stored flag unset, or the fourth would not be asked. The fourth
    // sets it, and the fifth repeats the same call and is turned down because of it.
    const Case cases[] = {
        {"empty list", {}, true, true, false},
        {"partial snapshot", one, false, true, false},
        {"not allowed", one, true, false, false},
        {"complete", one, true, true, true},
        {"already reconciled", one, true, true, false},
    };
    for (const auto& test : cases) {
        prefs->registerAudioDeviceDescriptors(test.descriptors, test.complete, test.reconcile);
        // Calling back() on an empty vector is undefined, so the test stops here if the registry
        // was not called.
        ASSERT_FALSE(audio->reconcileAsked.empty());
        EXPECT_EQ(audio->reconcileAsked.back(), test.asked) << test.name;
        // The flag is expected from the fourth row on. The last row has asked false but still
        // finds it set, hence the comparison by name, which goes through std::string because
        // comparing the pointers would not compare the text.
        EXPECT_EQ(group->boolForKey("hasReconciledLegacyAudioDeviceDescriptors").value_or(false),
                  test.asked || std::string(test.name) == "already reconciled")
            << test.name;
    }
}
