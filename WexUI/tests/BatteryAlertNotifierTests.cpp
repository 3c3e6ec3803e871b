// Raised battery alerts as the desktop shows them: the texts of each kind and
// part, the dismissal and the sound, and one crossing reaching a notification
// daemon (python3-dbusmock's) on a private session bus exactly once.

#include "WexUI/Alerts/BatteryAlertNotifier.hpp"
#include "WexUI/TestSupport/LiveDeviceChanges.hpp"

#include "WexFoundation/BatteryAlerts/AlertSoundLibrary.hpp"
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexBase/UnfairLock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace WexUI {
namespace {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertPresentation;
using WexFoundation::CustomBatteryAlertSettings;
using platform::usernotifications::NotificationRequest;
using Position = Battery::Position;
using namespace std::chrono_literals;

// The tests share one device and vary the part, the kind, the level and the presentation. The
// level is a fraction of a full charge, so 0.15 stands for 15%.
BatteryAlert alert(Position position, BatteryAlertKind kind, double level,
                   BatteryAlertPresentation presentation = BatteryAlertPresentation::macOS()) {
    return {.deviceID = "BUDS", .deviceName = "Kim's Buds", .position = position, .kind = kind, .level = level,
            .presentation = std::move(presentation)};
}

TEST(BatteryAlertNotifier, TheNotificationNamesTheDeviceThePartAndTheLevel) {
    struct Case {
        BatteryAlert alert;
        NotificationRequest expected;
    };
    // Where the part is named depends on the kind: a low charging case is named in the title,
    // while a low bud, a charged bud and a charged case get their own first line in the body. The
    // main battery gets no part line. Levels are rounded, not cut: 0.096 is 9.6% and reads as 10%.
    const std::vector<Case> cases = {
        {alert(Position::main, BatteryAlertKind::lowBattery, 0.15), {"Kim's Buds Battery Low", "15% Remaining"}},
        {alert(Position::chargingCase, BatteryAlertKind::lowBattery, 0.096),
         {"Kim's Buds Charging Case Battery Low", "10% Remaining"}},
        {alert(Position::leftBud, BatteryAlertKind::lowBattery, 0.2), {"Kim's Buds Battery Low", "Left Bud Low\n20% Remaining"}},
        {alert(Position::rightBud, BatteryAlertKind::charged, 1.0),
         {"Kim's Buds Battery Charged", "Right Bud Charged\nCharged to 100%"}},
        {alert(Position::chargingCase, BatteryAlertKind::charged, 0.8),
         {"Kim's Buds Battery Charged", "Case Battery Charged\nCharged to 80%"}},
        {alert(Position::main, BatteryAlertKind::charged, 0.9), {"Kim's Buds Battery Charged", "Charged to 90%"}},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(BatteryAlertNotifier::request(test.alert), test.expected);
    }
}

TEST(BatteryAlertNotifier, DismissalAndSoundFollowTheCustomSettings) {
    const auto withSettings = [](CustomBatteryAlertSettings settings) {
        return alert(Position::main, BatteryAlertKind::lowBattery, 0.1,
                     BatteryAlertPresentation(BatteryAlertPresentation::VisualStyle::macOS, std::move(settings)));
    };
    const WexFoundation::AlertSound glass("Glass", "Glass", true, false, std::nullopt);

    // Without custom settings the request carries no expiry of its own, and the default sound is
    // used.
    const auto plain = alert(Position::main, BatteryAlertKind::lowBattery, 0.1);
    EXPECT_EQ(BatteryAlertNotifier::request(plain).expiresAfter, std::nullopt);
    EXPECT_EQ(BatteryAlertNotifier::sound(plain), WexFoundation::defaultAlertSound());

    // Settings left at their defaults carry no sound, so the notifier returns none instead of
    // falling back to the default one. The delay is in seconds and keeps its fraction: 7.5 becomes
    // 7500ms.
    CustomBatteryAlertSettings automatic;
    automatic.dismissOption.setDelay(7.5);
    EXPECT_EQ(BatteryAlertNotifier::request(withSettings(automatic)).expiresAfter, 7500ms);
    EXPECT_EQ(BatteryAlertNotifier::sound(withSettings(automatic)), std::nullopt) << "silent";
    // A zero delay must not be passed on as 0ms, because a notification daemon reads a zero
    // timeout as "stay until closed", which is what manual mode asks for below. It becomes 1ms,
    // the shortest wait that still expires.
    automatic.dismissOption.setDelay(0);
    EXPECT_EQ(BatteryAlertNotifier::request(withSettings(automatic)).expiresAfter, 1ms) << "never until closed";

    // In manual mode the delay of 3 is ignored and the expiry is 0ms. The chosen sound comes back
    // unchanged.
    CustomBatteryAlertSettings manual{.sound = CustomBatteryAlertSettings::SoundPreference::sound(glass),
                                      .dismissOption = {CustomBatteryAlertSettings::Mode::manual, 3}};
    EXPECT_EQ(BatteryAlertNotifier::request(withSettings(manual)).expiresAfter, 0ms) << "until closed";
    EXPECT_EQ(BatteryAlertNotifier::sound(withSettings(manual)), glass);
}

// The sounds a notifier played, from its queue.
class PlayedSounds {
public:
    // Runs on the notifier's queue while the test thread may hold the same object, hence the lock.
    void add(const WexFoundation::AlertSound& sound) {
        WexBase::UnfairLockGuard guard(lock_);
        ids_.push_back(sound.id);
    }
    // Returns a copy made under the lock, so the caller can compare it after the lock is released.
    std::vector<std::string> ids() {
        WexBase::UnfairLockGuard guard(lock_);
        return ids_;
    }

private:
    WexBase::UnfairLock lock_;
    std::vector<std::string> ids_ WEX_GUARDED_BY(lock_);
};

// A notifier posting to the session bus's notification daemon.
BatteryAlertNotifier desktopNotifier(PlayedSounds& sounds) {
    // The sound callback keeps a reference to the recorder, so the recorder has to outlive the
    // notifier. Both tests declare it outside the block that holds the notifier.
    return BatteryAlertNotifier({
        .center = std::make_shared<platform::usernotifications::FreedesktopNotificationCenter>(
            platform::usernotifications::FreedesktopNotificationCenter::Options{.desktopId = "org.wexlo.Wexlo"}),
        .playSound = [&sounds](const WexFoundation::AlertSound& sound) { sounds.add(sound); },
    });
}

TEST(BatteryAlertNotifier, OneCrossingPostsOneNotificationToTheDesktopAndPlaysItsSound) {
    WexTesting::TemporaryFolder folder;
    // The private bus comes before the mock daemon, which has to join that bus and not the
    // desktop's own.
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    WexTesting::DBusMock daemon("notification_daemon", "{}", WexTesting::BusKind::session);
    const std::string path = "/org/freedesktop/Notifications";
    // Waits until the daemon answers, since a notification posted before it owns its name would
    // not be recorded. The rest of the test means nothing without it, so a failure ends the test
    // here.
    ASSERT_TRUE(WexTesting::callWhenUp(WexTesting::BusKind::session, "org.freedesktop.Notifications", path,
                                       "org.freedesktop.Notifications.GetCapabilities"));

    PlayedSounds sounds;
    {
        auto notifier = desktopNotifier(sounds);
        using WexFoundation::ModernBatteryAlertConfiguration;
        const ModernBatteryAlertConfiguration configuration(
            ModernBatteryAlertConfiguration::Target({"BUDS"}, WexFoundation::WCBluetoothAddress::invalid()), {},
            {{Position::main, WexFoundation::BatteryAlertPartDefinition(0.2, true, WexBase::Date{0})}},
            BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::macOS());
        // The callbacks refer to the configuration and the notifier, which are declared earlier
        // and so are destroyed after the monitor.
        BatteryAlertMonitor monitor({
            .configuration = [&](const WexFoundation::Device&) { return std::optional(configuration); },
            .present = [&](const BatteryAlert& raised) { notifier.present(raised); },
            .currentRecord = [](const std::string&) { return std::optional<WexFoundation::Device>(); },  // never held
        });
        WexFoundation::Device device;
        device.id = "BUDS";
        // Characters that are special in markup show whether the name reaches the title unaltered.
        device.name = "<b>Kim</b> & Co";
        std::optional<WexFoundation::Device> previous;
        // With the threshold at 0.2, the levels 0.5 and 0.25 raise nothing, reaching 0.2 raises
        // the alert, and 0.18 and 0.15 are already past the crossing and must not raise another.
        // The body therefore reads 20%, not 15%.
        for (const double level : {0.5, 0.25, 0.2, 0.18, 0.15}) {
            device.batteries = {Battery(Position::main, level, Battery::ChargeState::discharging)};
            monitor.deviceChanged(liveDeviceChange(previous, device));
            // Each change is measured against the reading before it. If this stayed empty, every
            // level would be offered as a first sighting and no crossing could be told from a
            // repeat.
            previous = device;
        }
    } // the notifier's destructor waits for its posting

    // The mock returns its recorded calls as printed text, so the checks below search for quoted
    // arguments.
    const auto calls = WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.Notifications", path,
                                             "org.freedesktop.DBus.Mock.GetMethodCalls", {"'Notify'"});
    // One Notify, its name plain in the title (no markup is read there), the level in the body.
    const auto first = calls.find("'Wexlo'");
    // The application name appears once in each call, so a second match would mean a second
    // notification. The opening quote keeps 'org.wexlo.Wexlo' from counting as a match.
    ASSERT_NE(first, std::string::npos) << calls;
    EXPECT_EQ(calls.find("'Wexlo'", first + 1), std::string::npos) << calls;
    EXPECT_NE(calls.find("'<b>Kim</b> & Co Battery Low'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("'20% Remaining'"), std::string::npos) << calls;
    EXPECT_NE(calls.find("'desktop-entry': <'org.wexlo.Wexlo'>"), std::string::npos) << calls;
    EXPECT_EQ(sounds.ids(), std::vector<std::string>{WexFoundation::defaultAlertSound().id});
}

// The centre throws when no daemon takes the notification: the notifier logs
// it on its queue and still plays the sound.
TEST(BatteryAlertNotifier, ANotificationTheDesktopDoesNotTakeStillPlaysItsSound) {
    WexTesting::TemporaryFolder folder;
    // No daemon is started on this bus, so the post has no receiver.
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    PlayedSounds sounds;
    {
        auto notifier = desktopNotifier(sounds);
        notifier.present(alert(Position::main, BatteryAlertKind::lowBattery, 0.1));
    } // the notifier's destructor waits for its posting
    EXPECT_EQ(sounds.ids(), std::vector<std::string>{WexFoundation::defaultAlertSound().id});
}

} // namespace
} // namespace WexUI
