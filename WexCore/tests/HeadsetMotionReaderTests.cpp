#include "WexCore/Feeds/HeadsetMotionReader.hpp"

#include "platform/motion/TestSupport/ScriptedPoseSource.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using WexCore::HeadsetMotionReader;
using platform::motion::ScriptedPoseSource;

namespace {

struct MotionFixture {
    explicit MotionFixture(std::shared_ptr<ScriptedPoseSource> scripted = std::make_shared<ScriptedPoseSource>())
        : source(std::move(scripted)) {
        if (source) source->setReading({.pose = platform::motion::ListenerPose{"<0.1, 0.2, 0.3, 0.9>"}});
        platform::log::setSinkForTesting([this](const platform::log::Entry& entry) {
            if (entry.category == "HeadsetMotionReader") logLines.push(std::string(entry.message));
        });
        reader->setMotionCallback([this](const HeadsetMotionReader::Sample& sample) {
            samples.push({sample, caller.isCurrent()});
        });
    }
    ~MotionFixture() {
        // A poll or sample in flight holds the reader for a moment: its end
        // (and its last log line) belongs to this test.
        const std::weak_ptr<HeadsetMotionReader> gone = reader;
        reader.reset();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gone.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        platform::log::setSinkForTesting({});
    }
    // Each poll with a pose ends in a sample on the caller's queue: waits for
    // `polls` of them, then counts what has arrived.
    std::size_t samplesAfterPolls(std::size_t polls) {
        samples.waitFor(polls);
        caller.sync([] {});
        EXPECT_EQ(static_cast<std::size_t>(source->polls()), polls);
        return samples.values().size();
    }

    // Waits until the source has been polled `polls` times: a tick only
    // queues its poll on the motion queue.
    void waitForPolls(int polls) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (source->polls() < polls && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(source->polls(), polls);
    }

    std::shared_ptr<ScriptedPoseSource> source;
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue caller{"Caller"};
    std::shared_ptr<HeadsetMotionReader> reader = HeadsetMotionReader::make(
        caller, {.poseSource = [this](const platform::dispatch::DispatchQueue&)
                     -> std::shared_ptr<platform::motion::PoseSource> { return source; },
                 .clock = clock});
    WexTesting::Inbox<std::pair<HeadsetMotionReader::Sample, bool>> samples;
    WexTesting::Inbox<std::string> logLines;
};

} // namespace

TEST(HeadsetMotionReader, ParsesTheFourAttitudeNumbers) {
    using Sample = HeadsetMotionReader::Sample;
    const std::vector<std::pair<std::string, std::optional<Sample>>> cases{
        {"<0.1, 0.2, 0.3, 0.9>", Sample{0.1f, 0.2f, 0.3f, 0.9f}},
        {"Attitude <1,-2,3e-1,0.5> at rest", Sample{1.0f, -2.0f, 0.3f, 0.5f}},
        {"<1, 2, 3, 4, 5>", Sample{1.0f, 2.0f, 3.0f, 4.0f}},
        {"<0.1, 0.2, 0.3>", std::nullopt},
        {"0.1, 0.2, 0.3, 0.9", std::nullopt},
        {"<0.1, up, 0.3, 0.9>", std::nullopt},
        {"<0.1, 0.2x, 0.3, 0.9>", std::nullopt},
        {"<0.1, inf, 0.3, 0.9>", std::nullopt},
        {"<0.1, 0.2, 0.3, nan>", std::nullopt},
        {"<0.1, 0.2, 1e300, 0.9>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(HeadsetMotionReader::parseAttitude(text), expected) << text;
    }
}

TEST(HeadsetMotionReader, PollsTenTimesAVirtualSecondOntoTheCallersQueue) {
    MotionFixture f;
    f.reader->activate();
    EXPECT_EQ(f.samplesAfterPolls(1), 1u);  // the first poll at once
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(f.samplesAfterPolls(11), 11u);
    EXPECT_EQ(f.source->starts(), 1);
    for (const auto& [sample, onCaller] : f.samples.values()) {
        EXPECT_EQ(sample, (HeadsetMotionReader::Sample{0.1f, 0.2f, 0.3f, 0.9f}));
        EXPECT_TRUE(onCaller);
    }

    // An unparseable attitude is skipped; a poll without a pose logs and delivers nothing.
    f.source->setReading({.pose = platform::motion::ListenerPose{"<0.1, 0.2, 0.3>"}});
    f.clock.advance(std::chrono::milliseconds(100));
    f.waitForPolls(12);
    f.source->setReading({.error = "headset asleep"});
    f.clock.advance(std::chrono::milliseconds(100));
    f.waitForPolls(13);
    f.source->setReading({});
    f.clock.advance(std::chrono::milliseconds(100));
    f.logLines.waitUntil([](const auto& lines) { return !lines.empty() && lines.back() == "No pose"; });
    EXPECT_EQ(f.samples.values().size(), 11u);
    EXPECT_EQ(f.logLines.values(), (std::vector<std::string>{"activate", "Error: headset asleep", "No pose"}));
}

TEST(HeadsetMotionReader, SecondActivateLeavesOneTimerAndInvalidateStopsPolling) {
    MotionFixture f;
    f.reader->activate();
    f.reader->activate();
    EXPECT_EQ(f.clock.pendingTimerCount(), 1u);
    f.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(f.samplesAfterPolls(12), 12u);  // two first polls, then ten

    f.reader->invalidate();
    EXPECT_EQ(f.clock.pendingTimerCount(), 0u);
    f.clock.advance(std::chrono::seconds(1));
    f.caller.sync([] {});
    EXPECT_EQ(f.source->polls(), 12);

    // Releasing an active reader ends its timer too.
    f.reader->activate();
    EXPECT_EQ(f.clock.pendingTimerCount(), 1u);
    f.reader.reset();
    // The first poll's block on the motion queue may still hold the reader:
    // it ends, and cancels its timer, when that block does.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.clock.pendingTimerCount() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(f.clock.pendingTimerCount(), 0u);
}

TEST(HeadsetMotionReader, WithoutASourceOnlyLogs) {
    MotionFixture f(nullptr);
    f.reader->invalidate();
    f.reader->activate();
    EXPECT_EQ(f.clock.pendingTimerCount(), 0u);
    EXPECT_EQ(f.logLines.values(), (std::vector<std::string>{"invalidate", "activate"}));
    // The machine's provider finds no source on Linux.
    EXPECT_EQ(platform::motion::systemPoseSource(f.caller), nullptr);
}

TEST(HeadsetMotionReader, ASourceThatCannotStartKeepsPollingAndFindsNoPose) {
    MotionFixture f(std::make_shared<ScriptedPoseSource>(false));
    f.source->setReading({});
    f.reader->activate();
    f.clock.advance(std::chrono::milliseconds(100));
    const auto lines = f.logLines.waitFor(4);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "No pose"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RMRelativeMotionManager method not available, will not activate."), 1);
    EXPECT_TRUE(f.samples.values().empty());
}
