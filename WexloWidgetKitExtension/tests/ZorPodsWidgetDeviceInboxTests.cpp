// The headset widget's inbox over a real suite file: freshness on a wall
// clock the test sets, stale and broken entries, and a second process that
// stores while this one reads.

#include "WexloWidgetKitExtension/Stores/ZorPodsWidgetDeviceInbox.hpp"

#include "WidgetLogMessages.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <thread>

using namespace WexloWidgetKitExtension;
using WexFoundation::Device;

namespace {

// The parent test puts the shared folder's path into this variable before it starts the child. Its
// absence tells the child test that it runs in an ordinary pass.
constexpr const char* kChildFolder = "WEXLO_INBOX_CHILD_FOLDER";
// Parent and child open the suite by this one name and the same folder, which is how both reach
// the same stored values.
constexpr const char* kSuite = "group.inbox";

// Everything but the id is constant, so two calls with the same id compare equal. The address and
// listening mode are set so that the comparison after decoding covers more than the id.
Device headset(std::string id) {
    Device device;
    device.id = std::move(id);
    device.address = {1, 2, 3, 4, 5, 6};
    device.currentListeningMode = WexFoundation::ListeningMode::adaptive;
    return device;
}

// The members depend on their order: the folder gives the suite its path, and the inbox is built
// from the open suite. The inbox asks for the time through the lambda, so assigning to now moves
// its clock at once.
class Inbox : public ::testing::Test {
protected:
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> suite = platform::defaults::Defaults::open(kSuite, folder.path());
    // A whole number of seconds, so that adding 5.0 gives an exact age and the boundary case does
    // not hang on rounding.
    WexBase::Date now{800000000};
    ZorPodsWidgetDeviceInbox inbox{{.defaults = *suite, .now = [this] { return now; }}};
};

} // namespace

TEST_F(Inbox, AnEntryIsFreshForLessThanFiveSecondsAfterItWasStored) {
    struct Case {
        const char* name;
        double elapsed;
        bool fresh;
    };
    // The bound is exclusive: an entry stored at 800000000 is still found at 800000004.9 and is
    // gone at 800000005.
    const Case cases[] = {
        {"just stored", 0.0, true},
        {"4.9 s", 4.9, true},
        {"5.0 s", 5.0, false},
        {"an hour", 3600, false},
        // The clock was set back: the entry's age is unknown, so it is stale.
        {"stored in the future", -1.0, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const WexBase::Date storedAt = now;
        // Each case stores anew, so the entry is stamped with storedAt and nothing carries over
        // from the case before.
        inbox.store(headset("A1"));
        now = storedAt.addingTimeInterval(test.elapsed);
        const auto found = inbox.retrieveDevice();
        EXPECT_EQ(found.has_value(), test.fresh);
        if (found) {
            EXPECT_EQ(*found, headset("A1"));
        }
        // Without this the offsets would add up: the 5.0 s case would start from 800000004.9,
        // which a double cannot hold exactly.
        now = storedAt;
    }
}

// An empty answer has several causes here, and the log tells them apart: a missing value or one of
// the wrong type is silent, while data that is refused or does not decode leaves one error line.
TEST_F(Inbox, StoringNothingEmptiesItAndBrokenEntriesAnswerNothing) {
    LogRecorder log("ModernWidget");
    // Something has to be stored first, or the two missing keys below would prove nothing about
    // store(std::nullopt).
    inbox.store(headset("A1"));
    inbox.store(std::nullopt);
    // The suite is asked directly because retrieveDevice() would also answer nothing if just one
    // of the two keys had been removed.
    EXPECT_FALSE(suite->value(ZorPodsWidgetDeviceInbox::kDeviceKey));
    EXPECT_FALSE(suite->value(ZorPodsWidgetDeviceInbox::kDeviceDateKey));
    EXPECT_EQ(inbox.retrieveDevice(), std::nullopt);

    struct Case {
        const char* name;
        std::optional<WexBase::Value> data;
        bool logged;
    };
    const Case cases[] = {
        {"a date without data", std::nullopt, false},
        {"data of another type", WexBase::Value("A1"), false},
        {"bytes that are no device", WexBase::Value(WexBase::Data{0x62, 0x70, 0x6c, 0x69, 0x73, 0x74}), true},
        {"an oversized record", WexBase::Value(WexBase::Data(ZorPodsWidgetDeviceInbox::kMaximumRecordSize + 1, 0)), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The recorder keeps the lines of earlier cases, so each case counts from where the last
        // one ended.
        const auto before = WidgetTesting::widgetMessages(log).size();
        // The date is the inbox's own now, an age of zero, so staleness cannot be the reason for
        // the empty answer.
        suite->setValues({{ZorPodsWidgetDeviceInbox::kDeviceKey, test.data}, {ZorPodsWidgetDeviceInbox::kDeviceDateKey, WexBase::Value(now)}});
        EXPECT_EQ(inbox.retrieveDevice(), std::nullopt);
        const auto lines = WidgetTesting::widgetMessages(log);
        EXPECT_EQ(lines.size() - before, test.logged ? 1u : 0u);
        if (test.logged) {
            // The logger's prefix comes before the error mark, so the expected text is put
            // together in that order.
            EXPECT_EQ(lines.back(), "[ZorPodsWidgetDeviceInbox] " + WidgetTesting::kErrorMark + "Failed to decode device data for inbox!");
        }
    }
    // A date of another type is no date.
    suite->setValues({{ZorPodsWidgetDeviceInbox::kDeviceKey, WexBase::Value(WexFoundation::PropertyListEncoder::xpc().encode(headset("A1")))},
                      {ZorPodsWidgetDeviceInbox::kDeviceDateKey, WexBase::Value(now.secondsSinceReferenceDate)}});
    // The data stored here is a properly encoded device, which leaves the date's type, a plain
    // number, as the reason for the empty answer.
    EXPECT_EQ(inbox.retrieveDevice(), std::nullopt);
}

// The child half: stores one device in the parent's suite and ends.
TEST(InboxChild, StoresADevice) {
    const char* folder = std::getenv(kChildFolder);
    if (folder == nullptr) GTEST_SKIP() << "runs as a child only";
    auto suite = platform::defaults::Defaults::open(kSuite, folder);
    // No clock is passed here or in the parent test, so both sides date and judge the entry by the
    // option's default.
    ZorPodsWidgetDeviceInbox({.defaults = *suite}).store(headset("from-child"));
}

// The parent opens its suite before the child runs, so the child's entry has to reach a suite that
// is already open, not one read afresh.
TEST(InboxAcrossProcesses, ADeviceAnotherProcessStoredIsReadHere) {
    WexTesting::TemporaryFolder folder;
    auto suite = platform::defaults::Defaults::open(kSuite, folder.path());
    ZorPodsWidgetDeviceInbox inbox({.defaults = *suite});
    // Shows that the suite starts empty, so a device found later can only be the child's.
    EXPECT_EQ(inbox.retrieveDevice(), std::nullopt);
    WexTesting::ScopedEnvironment environment;
    // Set before the child is started, because a process gets its environment at its start.
    environment.set(kChildFolder, folder.path().string());
    const auto run = WexTesting::runTestInChild("InboxChild.StoresADevice", std::chrono::seconds(30));
    // A skipped test also ends with status 0, so this shows only that the child ran without a
    // failure. That it stored the device is shown by the reads below.
    ASSERT_TRUE(run.status && WIFEXITED(*run.status) && WEXITSTATUS(*run.status) == 0) << run.output;
    // The suite notices the other process's write through its file watch.
    std::optional<Device> found;
    // At most 400 tries 25 ms apart, about 10 s. The loop ends with the first device found, so the
    // usual run is much shorter.
    for (int attempt = 0; attempt < 400 && !found; ++attempt) {
        found = inbox.retrieveDevice();
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->id, "from-child");
}
