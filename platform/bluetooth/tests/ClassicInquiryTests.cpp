/*
 * Checks device searches made by the classic pairing backend against a fake BlueZ that tracks
 * which clients are discovering. A test makes an inquiry, sets its delegate, length and transport,
 * starts it and compares the delegate's recorded events with the fake's list of clients. Time
 * comes from a manual clock, so a search runs out only when a test advances it. The last fixture
 * test runs an LE discovery beside the search on a separate bus connection.
 */
#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"
#include "platform/bluetooth/le/SharedDiscovery.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace bt = platform::bluetooth;
using bt::classic::BluezClassicPairingBackend;
using bt::classic::DeviceInquiry;
using bt::classic::DeviceInquiryDelegate;
using bt::classic::InquiryStartError;
using bt::classic::InquiryStatus;
using platform::dispatch::ManualClock;
using WexTesting::BluezFake;
using WexTesting::Inbox;
using namespace std::chrono_literals;

namespace {

// "found <address>", "started", "complete <status> <aborted>".
class RecordingInquiryDelegate final : public DeviceInquiryDelegate {
public:
    Inbox<std::string> events;

    void deviceInquiryStarted() override { events.push("started"); }
    void deviceInquiryDeviceFound(const bt::BluezDevice& device) override {
        // The address is optional in a device record; a question mark keeps the event visible in
        // the list when it is missing.
        events.push("found " + (device.address ? device.address->string() : std::string("?")));
    }
    void deviceInquiryComplete(InquiryStatus status, bool aborted) override {
        events.push("complete " + std::to_string(rawValue(status)) + (aborted ? " aborted" : ""));
    }
};

// None when the search runs, else the code start() threw.
std::optional<InquiryStartError::Code> startCode(DeviceInquiry& inquiry) {
    // Only InquiryStartError is caught, so an exception of another type still fails the test.
    try {
        inquiry.start();
        return std::nullopt;
    } catch (const InquiryStartError& error) {
        return error.code();
    }
}

class ClassicInquiryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addAdapter();
        // Turned on before a search starts, as the tests read discoveryClients() straight after
        // start().
        fake.countDiscoveries();
    }

    std::shared_ptr<DeviceInquiry> makeInquiry(std::uint32_t searchType = 3) {
        auto inquiry = backend.makeInquiry();
        inquiry->setDelegate(delegate);
        // Thirty seconds is the length the clock test steps through.
        inquiry->setInquiryLength(30);
        inquiry->setSearchType(searchType);
        return inquiry;
    }

    BluezFake fake;
    ManualClock clock;
    // The backend holds a pointer to the clock, so the clock is declared first and destroyed
    // later.
    BluezClassicPairingBackend backend{{.clock = &clock}};
    // makeInquiry() hands out whichever delegate is set at that moment; tests replace it to begin
    // with an empty record.
    std::shared_ptr<RecordingInquiryDelegate> delegate = std::make_shared<RecordingInquiryDelegate>();
};

TEST_F(ClassicInquiryTest, ReportsDevicesHeardWhileSearchingUntilItsLengthRunsOut) {
    // Added before the search, so knowing the device is not enough to have it reported.
    const auto known = fake.addDevice("20:00:00:00:00:01", "Known Speaker");
    auto inquiry = makeInquiry();
    ASSERT_EQ(startCode(*inquiry), std::nullopt);
    EXPECT_EQ(fake.discoveryClients().size(), 1u);

    fake.addDevice("20:00:00:00:00:02", "New Headset");
    // A fresh signal strength is what shows that the known device was heard during this search. It
    // is set after the new headset is added, which gives the order expected below.
    fake.setRssi(known, -48);
    EXPECT_EQ(delegate->events.waitFor(3),
              (std::vector<std::string>{"started", "found 20:00:00:00:00:02", "found 20:00:00:00:00:01"}));

    // At 29 of 30 seconds the client must still be searching; the last second ends it.
    clock.advance(29s);
    EXPECT_EQ(fake.discoveryClients().size(), 1u);
    clock.advance(1s);
    // Status 0 without "aborted" marks a search that ran its full length.
    EXPECT_EQ(delegate->events.waitFor(4).back(), "complete 0");
    EXPECT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().empty(); }));

}

TEST_F(ClassicInquiryTest, SearchTypeChoosesTheTransportAndStopAborts) {
    const std::pair<std::uint32_t, const char*> cases[] = {{1, "bredr"}, {2, "le"}, {3, "auto"}};
    for (const auto& [type, transport] : cases) {
        SCOPED_TRACE(transport);
        // Each round needs its own record, or waitFor(2) would be met by the events of the round
        // before.
        delegate = std::make_shared<RecordingInquiryDelegate>();
        auto inquiry = makeInquiry(type);
        ASSERT_EQ(startCode(*inquiry), std::nullopt);
        const auto clients = fake.discoveryClients();
        ASSERT_EQ(clients.size(), 1u);
        // A client entry is its bus name, a space and the transport, so the text after the first
        // space is compared: ":1.7 le" gives "le".
        EXPECT_EQ(clients.front().substr(clients.front().find(' ') + 1), transport);
        inquiry->stop();
        EXPECT_EQ(delegate->events.waitFor(2).back(), "complete 1 aborted");
        EXPECT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().empty(); }));
    }
    auto forgotten = makeInquiry();
    ASSERT_EQ(startCode(*forgotten), std::nullopt);
    // Dropping the last reference without stop() must end the discovery on the bus as well.
    forgotten.reset();
    EXPECT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().empty(); })) << "a search ends with its object";
}

TEST_F(ClassicInquiryTest, AStartThatFailsThrowsItsCode) {
    using Code = InquiryStartError::Code;
    // Error names outside BlueZ's own, such as D-Bus's AccessDenied, fall under failed.
    const std::pair<const char*, Code> cases[] = {
        {"org.bluez.Error.NotReady", Code::notReady},
        {"org.bluez.Error.InProgress", Code::inProgress},
        {"org.bluez.Error.Failed", Code::failed},
        {"org.freedesktop.DBus.Error.AccessDenied", Code::failed},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        fake.failDiscovery(name);
        EXPECT_EQ(startCode(*makeInquiry()), code);
    }
    // Ends the simulated failures, so the next start goes through.
    fake.failDiscovery("");
    auto once = makeInquiry();
    ASSERT_EQ(startCode(*once), std::nullopt);
    // The second start is refused with the same code that BlueZ's own InProgress maps to.
    EXPECT_EQ(startCode(*once), Code::inProgress) << "an inquiry starts once";
    once->stop();
    ASSERT_EQ(delegate->events.waitFor(2).back(), "complete 1 aborted");
    // The old record holds the events of the search above, so a new one is needed for the
    // emptiness check.
    delegate = std::make_shared<RecordingInquiryDelegate>();
    fake.setPowered(false);
    EXPECT_EQ(startCode(*makeInquiry()), Code::notReady);
    EXPECT_TRUE(delegate->events.values().empty()) << "a search that never ran tells nothing";
}

// The numbers are what a pairing session's client is told
// ("Inquiry failed with error code 3."); a start error's code is its status's.
TEST(InquiryStatus, RawValuesStayTheNumbersClientsAreTold) {
    const std::pair<InquiryStatus, std::int32_t> statuses[] = {
        {InquiryStatus::success, 0}, {InquiryStatus::aborted, 1}, {InquiryStatus::notReady, 3},
        {InquiryStatus::inProgress, 12}, {InquiryStatus::failed, 13},
    };
    // Checked in both directions, so a number that changes on one side only is caught.
    for (const auto& [status, raw] : statuses) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(rawValue(status), raw);
        EXPECT_EQ(bt::classic::inquiryStatusFromRawValue(raw), status);
    }
    // These lie below, between and above the known numbers; they give nullopt instead of a nearest
    // status.
    for (const std::int32_t unknown : {-1, 2, 4, 14}) EXPECT_EQ(bt::classic::inquiryStatusFromRawValue(unknown), std::nullopt);
    using Code = InquiryStartError::Code;
    for (const auto code : {Code::notReady, Code::inProgress, Code::failed}) {
        const InquiryStartError error(code);
        EXPECT_EQ(rawValue(error.status()), static_cast<std::int32_t>(code));
        // A start that threw must not map to a status that means the search ran or was stopped.
        EXPECT_NE(error.status(), InquiryStatus::success);
        EXPECT_NE(error.status(), InquiryStatus::aborted);
    }
}

// The LE scanner's discovery runs on its own client; the search neither
// stops it nor is stopped by it.
TEST_F(ClassicInquiryTest, TheLEScannersDiscoveryAndTheSearchLeaveEachOtherRunning) {
    auto leClient = bt::BluezObjectManager::connect();
    ASSERT_TRUE(leClient->waitUntilCurrent(5s));
    std::size_t ordinal = 0;
    auto leDiscovery = bt::le::SharedDiscovery::forCentral(leClient, ordinal);
    // Only the address of this variable matters: want() and release() must be given the same
    // pointer to mean the same holder.
    const int holder = 0;
    std::promise<bool> wanted;
    ASSERT_TRUE(leClient->post([&] {
        // The callback may run more than once, and setting a promise twice throws, so a flag
        // guards it. The flag is shared so that copies of the callback see the same value. A set
        // outcome is an error and leaves the promise unset, which makes the wait below time out.
        leDiscovery->want(&holder, "/org/bluez/hci0", [&, once = std::make_shared<bool>(false)](const bt::CallOutcome& outcome) {
            if (outcome || *once) return;
            *once = true;
            wanted.set_value(true);
        });
    }));
    // The filter's and the start's replies both succeed; the second call of done sets nothing.
    ASSERT_EQ(wanted.get_future().wait_for(5s), std::future_status::ready);
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().size() == 1; }));
    // Built in the form of the fake's client entries, to tell the two discoveries apart.
    const auto leEntry = leClient->uniqueName() + " le";

    auto inquiry = makeInquiry();
    ASSERT_EQ(startCode(*inquiry), std::nullopt);
    // Two entries show that the search did not join the scanner's discovery.
    EXPECT_EQ(fake.discoveryClients().size(), 2u);
    inquiry->stop();
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().size() == 1; }));
    EXPECT_EQ(fake.discoveryClients().front(), leEntry);

    auto second = makeInquiry();
    ASSERT_EQ(startCode(*second), std::nullopt);
    // Now the other side goes first: the scanner lets go while the second search is running.
    ASSERT_TRUE(leClient->post([&] { leDiscovery->release(&holder); }));
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().size() == 1; }));
    EXPECT_NE(fake.discoveryClients().front(), leEntry) << "the search goes on when the scanner lets go";
    second->stop();
    EXPECT_TRUE(BluezFake::eventually([&] { return fake.discoveryClients().empty(); }));
}

} // namespace
