#include "WexUI/Qt/LinkOpenFailedAlert.hpp"

#include "platform/ui/AlertPresenter.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

namespace WexUI {
namespace {

// A link no application opened is said to the user, from whichever thread
// heard of it, with the link and the reason as plain text.
TEST(LinkOpenFailedAlert, AFailedLinkIsPresentedOnTheMainQueueWithTheLinkAndTheReason) {
    const auto alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    const auto tell = presentLinkOpenFailures(alerts);
    std::thread([&tell] { tell("https://example.org/<b>help</b>", "No application is registered"); }).join();
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->presented().size() == 1; }));
    const auto alert = alerts->presented().front();
    EXPECT_EQ(alert.messageText, "The link could not be opened");
    EXPECT_NE(alert.informativeText.find("https://example.org/<b>help</b>"), std::string::npos) << alert.informativeText;
    EXPECT_NE(alert.informativeText.find("No application is registered"), std::string::npos) << alert.informativeText;
}

} // namespace
} // namespace WexUI
