// The host's bus members on a private session bus: many reload calls in a
// second give one reload per kind, and a kind that is not text is refused.

#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"

#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;
using platform::xpc::XPCError;
using platform::xpc::XPCObject;

// Joins a bus client, the service and a timeline scheduler whose queue runs on a hand-driven
// clock. Calls travel from the client through the service to the scheduler, and its reload
// callback records each widget id in an inbox. Because time moves only on `advance`, the test can
// count reloads before and after the second has passed.
TEST(WidgetHostService, ReloadCallsAreCoalescedPerKindAndBadKindsRefused) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue("scheduler", {.clock = &clock});
    WexTesting::Inbox<std::string> reloads;
    // The callback answers with a policy of never, so no reload follows from a timeline and later
    // ones come from the bus calls.
    auto scheduler = std::make_unique<WidgetTimelineScheduler>(WidgetTimelineScheduler::Options{
        .queue = queue, .reload = [&](const std::string& id) {
            reloads.push(id);
            return WidgetTimelineScheduler::Loaded{TimelineReloadPolicy::never(), {}};
        }});
    scheduler->add("b", "BatteriesWidget");
    scheduler->add("n", "NowPlayingWidget");
    // Waits out the reload that each `add` causes, so that the counts below start from two.
    reloads.waitFor(2);

    const auto address = platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.WidgetHostTest"));
    WidgetHostService service(*scheduler, address);
    service.resume();
    platform::xpc::XPCClient client(address, {});
    client.connect();
    const auto remote = client.serviceObject();
    ASSERT_TRUE(remote);
    // All 100 calls arrive while the clock stands still, 50 naming one kind and 50 covering both.
    for (int call = 0; call < 50; ++call) {
        remote->call(std::string(WidgetHostService::kReloadTimelinesMember), {XPCObject::string("BatteriesWidget")}, 10s);
        remote->call(std::string(WidgetHostService::kReloadAllTimelinesMember), {}, 10s);
    }
    const auto refused = [&](XPCObject::Array arguments) {
        try {
            remote->call(std::string(WidgetHostService::kReloadTimelinesMember), std::move(arguments), 10s);
        } catch (const XPCError& error) {
            return error.errorCode() == XPCError::Code::invalidArguments;
        }
        return false;
    };
    EXPECT_TRUE(refused({XPCObject::int64(1)}));
    // One character over the longest accepted kind.
    EXPECT_TRUE(refused({XPCObject::string(std::string(WidgetHostService::kMaximumKindLength + 1, 'k'))}));
    EXPECT_TRUE(refused({}));

    // An empty block run with `sync` returns once the work queued before it is done, so a reload
    // that had not waited would already be counted.
    queue.sync([] {});
    EXPECT_EQ(reloads.values().size(), 2u);
    clock.advance(1s);
    auto all = reloads.waitFor(4);
    // The first two keep the order in which the widgets were added; the coalesced pair is sorted
    // because its order is not part of the check.
    std::sort(all.begin() + 2, all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"b", "n", "b", "n"}));
    // Drains the queue again to catch a fifth reload, which `waitFor(4)` alone would miss.
    queue.sync([] {});
    EXPECT_EQ(reloads.values().size(), 4u);

    // The service was built on a reference to the scheduler, so it is shut down before the
    // scheduler is destroyed.
    service.invalidate();
    client.invalidate();
    scheduler.reset();
    bus.stop();
}
