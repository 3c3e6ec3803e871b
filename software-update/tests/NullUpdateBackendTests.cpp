/*
 * Runs the update centre on a backend that loads no feed and answers a check with an alert. The
 * presenter goes both to the backend and to the centre, so the test sees the alert whichever of
 * them shows it.
 */
#include "software-update/tests/CenterFixture.hpp"

#include "software-update/NullUpdateBackend.hpp"

#include "wexlo/BuildSettings.hpp"

using namespace SoftwareUpdateTesting;
using WexSoftwareUpdate::NullUpdateBackend;

namespace {

TEST_F(CenterTest, TheNullBackendSaysUpdatesComeFromTheDistributionAndEndsTheSession) {
    const auto null = std::make_shared<NullUpdateBackend>(alerts);
    // With the current train stored and an https link on the release notes host, activation finds
    // nothing to reset, so the link's survival at the end tells about the backend alone.
    group->setValue(std::string(WexFoundation::rawValue(WexFoundation::currentReleaseTrain())), "previousRunReleaseTrainID");
    group->setValue(std::string("https://") + wexlo::build::releaseNotesHost + "/Orvane/Release", "cachedReleaseNotesURL");
    const auto center = makeCenter(null);
    onMain([&] {
        center->activate(WexSoftwareUpdate::WexSoftwareUpdateCenter::Configuration(WexFoundation::currentReleaseTrain(), "UA"));
        center->setAutomaticallyCheckForUpdates(true);
    });
    int dismissed = 0;

    onMain([&] { center->checkForUpdates(std::any(), [&] { ++dismissed; }); });

    ASSERT_EQ(alerts->presented().size(), 1u);
    const auto alert = alerts->presented()[0];
    EXPECT_EQ(alert.messageText, "Updates for Wexlo come from your distribution's package manager.");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(alert.style, platform::ui::Alert::Style::informational);
    EXPECT_EQ(dismissed, 0) << "the session lasts while the alert is up";
    alerts->answer(0);
    drain();
    EXPECT_EQ(dismissed, 1);
    // Nothing is loaded: no feed replaces the cached link, and no schedule runs.
    clock.advance(std::chrono::hours(48));
    drain();
    EXPECT_TRUE(group->stringForKey("cachedReleaseNotesURL"));
    EXPECT_TRUE(onMain([&] { return center->automaticallyCheckForUpdates(); }));
    EXPECT_FALSE(center->isUpdateAvailable());
}

} // namespace
