/*
 * Tests the node reader without an input device: records written into one pipe are read by the
 * reader, and what it forwards comes out of a second pipe. A test queues records with key() or
 * feed(), calls drain(), then compares cloned() and the events kept in `seen` with what it
 * expects. Both read ends are non-blocking, so draining and collecting stop once a pipe is empty.
 */
#include "platform/inputtap/EvdevNodeReader.hpp"

#include "platform/posix/FileDescriptor.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace platform::inputtap {
namespace {

// A node fed through a pipe, its clone another pipe; the callback swallows
// what `swallow` says and records what it saw.
class NodeReaderTest : public ::testing::Test {
protected:
    // The write ends stay open in this process, so a blocking read of an emptied pipe would wait
    // forever instead of ending the loop.
    NodeReaderTest() {
        ::fcntl(node.readEnd.get(), F_SETFL, O_NONBLOCK);
        ::fcntl(clone.readEnd.get(), F_SETFL, O_NONBLOCK);
    }

    void feed(std::vector<std::pair<std::uint16_t, std::uint16_t>> keys, std::int32_t value) {
        for (const auto& [type, code] : keys) {
            input_event record{};
            record.type = type;
            record.code = code;
            record.value = value;
            ASSERT_EQ(::write(node.writeEnd.get(), &record, sizeof record), static_cast<ssize_t>(sizeof record));
        }
    }
    // Writes two records, the key and the report that closes it, so a swallowed key still leaves
    // one record for the clone.
    void key(std::uint16_t code, std::int32_t value) {
        feed({{EV_KEY, code}}, value);
        feed({{EV_SYN, SYN_REPORT}}, 0);
    }
    EvdevNodeReader::Outcome drain() { return reader.drain(callback, enabled); }
    // (type, code, value) of every record on the clone.
    std::vector<std::tuple<int, int, int>> cloned() {
        std::vector<std::tuple<int, int, int>> records;
        input_event record{};
        while (::read(clone.readEnd.get(), &record, sizeof record) == static_cast<ssize_t>(sizeof record)) {
            records.emplace_back(record.type, record.code, record.value);
        }
        return records;
    }

    posix::FileDescriptor::Pipe node = posix::FileDescriptor::pipe();
    posix::FileDescriptor::Pipe clone = posix::FileDescriptor::pipe();
    std::uint64_t modifiers = 0;
    // Declared after the pipes and `modifiers`: members are initialised in order, and the reader
    // takes descriptors that the pipes go on owning.
    EvdevNodeReader reader{node.readEnd.get(), clone.writeEnd.get(), 42, [this] { return modifiers; }};
    std::atomic<bool> enabled = true;
    bool swallow = true;
    std::vector<TapEvent> seen;
    EventTap::Callback callback = [this](const TapEvent& event) {
        seen.push_back(event);
        return swallow ? TapVerdict::swallow : TapVerdict::pass;
    };
};

TEST_F(NodeReaderTest, SwallowsMediaKeysAndPassesTheRestInOrder) {
    modifiers = kShiftFlag;
    key(KEY_VOLUMEUP, 1);
    key(KEY_F24, 1);
    key(KEY_VOLUMEUP, 2);
    key(KEY_VOLUMEUP, 0);
    key(KEY_F24, 0);
    EXPECT_EQ(drain(), EvdevNodeReader::Outcome::drained);
    // Five key() calls queue ten records; the three volume records are swallowed, which leaves
    // five reports and the two F24 records.
    const std::vector<std::tuple<int, int, int>> expected{
        {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_F24, 1}, {EV_SYN, SYN_REPORT, 0}, {EV_SYN, SYN_REPORT, 0},
        {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_F24, 0}, {EV_SYN, SYN_REPORT, 0}};
    EXPECT_EQ(cloned(), expected);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].data1, auxControlData(0, kAuxKeyDown, false));
    // Value 2 is the kernel's auto-repeat: it arrives as another key-down, with the repeat
    // argument true.
    EXPECT_EQ(seen[1].data1, auxControlData(0, kAuxKeyDown, true));
    EXPECT_EQ(seen[2].data1, auxControlData(0, kAuxKeyUp, false));
    EXPECT_EQ(seen[0].flags, kShiftFlag);
    EXPECT_EQ(seen[0].senderID, 42u);
}

TEST_F(NodeReaderTest, PassedMediaKeysReachTheClone) {
    swallow = false;
    key(KEY_MUTE, 1);
    EXPECT_EQ(drain(), EvdevNodeReader::Outcome::drained);
    EXPECT_EQ(cloned(), (std::vector<std::tuple<int, int, int>>{{EV_KEY, KEY_MUTE, 1}, {EV_SYN, SYN_REPORT, 0}}));
}

TEST_F(NodeReaderTest, DroppedEventsDisableTheTapUntilEnabledAgain) {
    key(KEY_VOLUMEDOWN, 1);
    feed({{EV_SYN, SYN_DROPPED}}, 0);
    key(KEY_VOLUMEDOWN, 0);
    // This second drop meets a tap already disabled, so it adds neither a callback event nor a
    // clone record.
    feed({{EV_SYN, SYN_DROPPED}}, 0);
    EXPECT_EQ(drain(), EvdevNodeReader::Outcome::drained);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].type, TapEventType::tapDisabledByTimeout);
    // Unexamined while disabled: the key-up reaches the clone.
    EXPECT_EQ(cloned(), (std::vector<std::tuple<int, int, int>>{
                            {EV_SYN, SYN_REPORT, 0}, {EV_KEY, KEY_VOLUMEDOWN, 0}, {EV_SYN, SYN_REPORT, 0}}));
    enabled = true;
    key(KEY_VOLUMEDOWN, 1);
    EXPECT_EQ(drain(), EvdevNodeReader::Outcome::drained);
    EXPECT_EQ(seen.size(), 3u);
}

TEST_F(NodeReaderTest, GoneNodeEndsItsSwallowedKeyDowns) {
    key(KEY_BRIGHTNESSUP, 1);
    key(KEY_VOLUMEUP, 1);
    key(KEY_VOLUMEUP, 0);
    // With the only writer closed, the reader first gets the six queued records and then end of
    // file, which it reports as gone.
    node.writeEnd.reset();
    EXPECT_EQ(drain(), EvdevNodeReader::Outcome::gone);
    seen.clear();
    reader.endSwallowedKeys(callback);
    // Volume-up was released before the node went, so only brightness-up is still owed a key-up.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].data1, auxControlData(2, kAuxKeyUp, false));
    // Nothing of the ending is written.
    EXPECT_EQ(cloned().size(), 3u);
}

TEST_F(NodeReaderTest, FailingCloneIsReported) {
    // Writing to a descriptor opened read-only fails, and F24 is a key the reader has to forward,
    // so the failure shows.
    const auto readOnly = posix::FileDescriptor::open("/dev/null", O_RDONLY);
    EvdevNodeReader broken(node.readEnd.get(), readOnly.get(), 0, nullptr);
    key(KEY_F24, 1);
    EXPECT_EQ(broken.drain(callback, enabled), EvdevNodeReader::Outcome::cloneFailed);
}

} // namespace
} // namespace platform::inputtap
