#include "WexFoundation/Time/AutoReset.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace WexFoundation;
using namespace std::chrono_literals;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClock;
using Flag = AutoReset<bool>;
using Event = Flag::Event;

// The flag lives on its queue; the test reaches it through sync() and moves
// the queue's clock.
class AutoResetTest : public ::testing::Test {
protected:
    void SetUp() override {
        flag_ = Flag::make(false, 2s, queue_, [this](Event event) { events_.push_back(event); });
    }
    template <class F>
    void onQueue(F&& work) {
        queue_.sync(std::function<void()>(std::forward<F>(work)));
    }
    void advance(platform::dispatch::Clock::Duration duration) {
        clock_.advance(duration);
        onQueue([] {});
    }
    bool value() {
        bool value = false;
        onQueue([&] { value = flag_->wrappedValue(); });
        return value;
    }

    ManualClock clock_;
    DispatchQueue queue_{"AutoResetTests", {.clock = &clock_}};
    std::vector<Event> events_;
    std::shared_ptr<Flag> flag_;
};

TEST_F(AutoResetTest, ASecondSetRestartsTheFullDelay) {
    onQueue([&] { flag_->set(); });
    EXPECT_TRUE(value());
    advance(1s);
    onQueue([&] { flag_->set(); });
    advance(1s);
    EXPECT_TRUE(value());
    advance(1s);
    EXPECT_FALSE(value());
    EXPECT_EQ(events_, (std::vector<Event>{Event::set, Event::set, Event::timeout}));
}

TEST_F(AutoResetTest, ResetReportsOnlyWhenSetAndStopsTheTimeout) {
    onQueue([&] { flag_->reset(); });
    EXPECT_TRUE(events_.empty());
    onQueue([&] {
        flag_->set();
        flag_->reset();
    });
    EXPECT_FALSE(value());
    advance(5s);
    EXPECT_EQ(events_, (std::vector<Event>{Event::set, Event::reset}));
}

TEST_F(AutoResetTest, TimeoutAfterReleaseDoesNothing) {
    onQueue([&] { flag_->set(); });
    onQueue([&] { flag_.reset(); });
    advance(2s);
    EXPECT_EQ(events_, std::vector<Event>{Event::set});
}

TEST(AutoResettable, OptionalRestsAtAbsent) {
    ManualClock clock;
    DispatchQueue queue("AutoResettable", {.clock = &clock});
    auto selection = AutoReset<std::optional<int>>::make(std::nullopt, 1s, queue);
    queue.sync([&] { selection->set(4); });
    clock.advance(1s);
    queue.sync([&] { EXPECT_EQ(selection->wrappedValue(), std::nullopt); });
}

} // namespace
