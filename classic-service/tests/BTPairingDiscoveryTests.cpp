// The pairing session's device search against a scripted inquiry: one
// inquiry per activation, found devices as the wrapper's records, the end of
// an inquiry by status, failures, and everything on the main queue.

#include "classic-service/tests/InquiryFixtures.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace ClassicPeerAgentTesting;

namespace {

// gtest builds a new harness for each test on this fixture, so they start with a discovery that is
// made but not yet activated. The harness is a base of its own because the table test below uses
// it without the fixture.
class BTPairingDiscoveryTest : public ::testing::Test, public DiscoveryHarness {
protected:
    void SetUp() override { makeDiscovery(); }
    // Activates from another thread, as a caller off the main queue would.
    void activateElsewhere() {
        // The join comes before settle(), so activate() has returned and its work for the main
        // queue is in place before the wait begins.
        std::thread([&] { discovery->activate(); }).join();
        settle();
    }
};

using Lines = std::vector<std::string>;
using Reports = std::vector<std::string>;

TEST_F(BTPairingDiscoveryTest, ActivateStartsOneThirtySecondInquiryOnTheMainQueue) {
    activateElsewhere();
    // The first activation has settled by now, and the second adds nothing: still one inquiry
    // object, one log line and one sequence of calls. The list is compared whole, so length and
    // type must also be set before the start.
    activateElsewhere();
    EXPECT_EQ(inquiry().calls(), (Lines{"length 30", "type 3", "start"}));
    EXPECT_TRUE(inquiry().allOnMain());
    EXPECT_EQ(pairing->made, 1);
    EXPECT_TRUE(activated());
    EXPECT_EQ(log.lines(), (Lines{"debug activate()"}));
}

TEST_F(BTPairingDiscoveryTest, FoundDevicesReachTheSessionAsRecordsOnTheMainQueue) {
    activateElsewhere();
    auto nameless = headset;
    // Without an address there is nothing to identify the device by, so this one ends as a fault
    // in the log: three finds give two reports.
    nameless.address.reset();
    inquiry().started();
    inquiry().found(headset);
    inquiry().found(nameless);
    inquiry().found(headset); // reported again: handed over again
    settle();

    EXPECT_EQ(reports.values(), (Reports{"found aa:bb:cc:00:00:01 Buds", "found aa:bb:cc:00:00:01 Buds"}));
    EXPECT_TRUE(handledOnMain);
    EXPECT_EQ(log.lines(), (Lines{"debug activate()", "debug deviceInquiryStarted(_:)",
                                  "debug deviceInquiryDeviceFound(_:device:) device …:00:01",
                                  "debug deviceInquiryDeviceFound(_:device:) device without address",
                                  "fault Failed to produce device data for device: device without address",
                                  "debug deviceInquiryDeviceFound(_:device:) device …:00:01"}));
}

TEST(BTPairingDiscoveryEndTest, TheEndOfAnInquiryIsLoggedByStatusAndOnlyErrorsFail) {
    struct Case {
        InquiryStatus status;
        bool aborted;
        std::string line;
        Reports reports;
    };
    // Success wins over the aborted flag, and the flag wins over a failed status: failed with the
    // flag set logs an abort and reports nothing. Without the flag, failed and notReady report
    // their raw values, 13 and 3.
    const std::vector<Case> cases = {
        {InquiryStatus::success, false, "debug Inquiry completed", {}},
        {InquiryStatus::success, true, "debug Inquiry completed", {}},
        {InquiryStatus::aborted, false, "debug Inquiry aborted", {}},
        {InquiryStatus::failed, true, "debug Inquiry aborted", {}},
        {InquiryStatus::failed, false, "error Inquiry completed with error code: 13", {"failed 13"}},
        {InquiryStatus::notReady, false, "error Inquiry completed with error code: 3", {"failed 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line + " for " + std::to_string(rawValue(c.status)));
        // A finished inquiry leaves its discovery activated, so a second row on the same harness
        // would start nothing. A new harness also gives the row an empty log.
        DiscoveryHarness fresh;
        fresh.makeDiscovery();
        fresh.discovery->activate();
        fresh.settle();
        fresh.inquiry().complete(c.status, c.aborted);
        fresh.settle();
        EXPECT_EQ(fresh.log.lines(), (Lines{"debug activate()", c.line}));
        EXPECT_EQ(fresh.reports.values(), c.reports);
        EXPECT_TRUE(fresh.activated()) << "spent, not idle";
    }
}

TEST_F(BTPairingDiscoveryTest, AnInquiryThatDoesNotStartFailsOnceAndStaysSpent) {
    // Set before activating, so that the scripted start fails with it. The second activation must
    // not try again: one start, one report.
    inquiry().startFailure = platform::bluetooth::classic::InquiryStartError::Code::inProgress;
    activateElsewhere();
    activateElsewhere();
    EXPECT_EQ(inquiry().count("start"), 1u);
    EXPECT_TRUE(activated());
    EXPECT_EQ(reports.values(), (Reports{"failed 12"}));
    EXPECT_EQ(log.lines(), (Lines{"debug activate()", "error Inquiry failed to start with error code: 12"}));
}

TEST_F(BTPairingDiscoveryTest, NoInquiryToBeHadFailsAsNotReady) {
    pairing->inquiry = nullptr;
    activateElsewhere();
    EXPECT_EQ(reports.values(), (Reports{"failed 3"}));
    EXPECT_EQ(log.lines(), (Lines{"debug activate()", "error Inquiry failed to start with error code: 3"}));
}

TEST_F(BTPairingDiscoveryTest, InvalidateStopsOnceAndAllowsANewInquiry) {
    discovery->invalidate();
    settle();
    EXPECT_TRUE(inquiry().calls().empty()) << "never activated";
    EXPECT_TRUE(log.lines().empty());

    activateElsewhere();
    inquiry().complete(InquiryStatus::success, false);
    settle();
    // The inquiry has already completed, yet the first invalidation still stops it: what counts is
    // that the discovery is activated, not that a search is running. That clears the state, so the
    // second call, from the test's own thread, finds nothing to stop.
    std::thread([&] { discovery->invalidate(); }).join();
    discovery->invalidate();
    settle();
    EXPECT_EQ(inquiry().count("stop"), 1u) << "stopped after completing, once";
    EXPECT_FALSE(activated());

    inquiry().found(headset); // on its way when the search stopped
    settle();
    EXPECT_TRUE(reports.values().empty());

    activateElsewhere();
    EXPECT_EQ(inquiry().count("start"), 2u) << "a new 30-second inquiry";
    EXPECT_EQ(inquiry().count("length 30"), 2u);
    EXPECT_EQ(pairing->made, 1) << "the same inquiry object";
    EXPECT_TRUE(inquiry().allOnMain());
}

TEST_F(BTPairingDiscoveryTest, DestroyingTheDiscoveryStopsARunningInquiry) {
    activateElsewhere();
    main->sync([&] { discovery.reset(); });
    EXPECT_EQ(inquiry().count("stop"), 1u);
    inquiry().complete(InquiryStatus::success, true); // the delegate is gone: nothing happens
    settle();

    // One never activated has no inquiry to stop.
    main->sync([&] { ClassicPeerAgent::BTPairingDiscovery::make(server).reset(); });
    // Still 1, as make() alone asks for no inquiry object; activation does.
    EXPECT_EQ(pairing->made, 1);
    EXPECT_EQ(inquiry().count("stop"), 1u);
}

} // namespace
