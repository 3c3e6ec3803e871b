// The host hears each time the helper's name gets a checked owner again,
// on a private session bus with the fake helper.

#include "WexloWidgetKitExtension/Host/HelperReturnWatch.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;

// Inbox counts are running totals: waitFor(2) returns what has arrived since the start, so each
// expected size includes the earlier reports.
TEST(HelperReturnWatch, EachNewCheckedOwnerOfTheHelpersNameIsReported) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    const auto address = platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.ReturnTestHelper"));
    auto helper = std::make_shared<WexUI::FakeHelper>();
    WexTesting::Inbox<int> returns;
    {
        // The callback holds returns by reference, so the inbox is declared outside this scope and
        // outlives the watch.
        HelperReturnWatch watch(address, [&] { returns.push(1); });
        EXPECT_TRUE(returns.waitFor(1, 300ms).empty()) << "nobody owns the name yet";
        helper->serve(address);
        EXPECT_EQ(returns.waitFor(1).size(), 1u);
        // The same helper gives the name up and takes it again at the same address. That alone
        // must raise the total from 1 to 2.
        helper->stopServing();
        helper->serve(address);
        EXPECT_EQ(returns.waitFor(2).size(), 2u);
    }
    // The same stop and serve that counted above now runs without a watch. The wait for a third
    // report has to time out with the total still at 2.
    helper->stopServing();
    helper->serve(address);
    EXPECT_EQ(returns.waitFor(3, 300ms).size(), 2u) << "nothing after the watch ended";
    helper->stopServing();
    bus.stop();
}
