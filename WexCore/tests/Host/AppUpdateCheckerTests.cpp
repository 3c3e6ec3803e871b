// The app update checker with a scripted backend and a recording notifier.

#include "WexCore/Host/AppUpdateChecker.hpp"
#include "WexBase/Value.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace WexCore {
namespace {

using WexBase::Value;

// Answers each check with the next scripted answer, or keeps the completion
// to answer later.
struct FakeBackend : AppUpdateBackend {
    struct Answer {
        bool available;
        std::int64_t build;
        std::optional<std::string> message;
    };
    std::vector<Answer> answers;
    std::vector<Completion> held;
    bool hold = false;
    int checks = 0;

    void checkForUpdates(Completion completion) override {
        ++checks;
        if (hold) {
            held.push_back(std::move(completion));
            return;
        }
        const auto answer = answers.at(std::min<std::size_t>(checks - 1, answers.size() - 1));
        completion(answer.available, answer.build, answer.message);
    }
};

struct RecordingNotifier : AppUpdateNotifier {
    std::vector<std::optional<std::string>> messages;
    void notifyUpdateAvailable(const std::optional<std::string>& message) override { messages.push_back(message); }
};

class AppUpdateCheckerTest : public ::testing::Test {
protected:
    std::unique_ptr<AppUpdateChecker> makeChecker(bool enabled, bool inHelper = true) {
        return std::make_unique<AppUpdateChecker>(backend_, notifier_, enabled,
                                                  AppUpdateChecker::Options{.defaults = defaults_.get(),
                                                                            .queue = queue_,
                                                                            .clock = &clock_,
                                                                            .isRunningInHelper = [inHelper] { return inHelper; }});
    }
    std::optional<Value> notified() const { return defaults_->value("notifiedBuildNumbers"); }

    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<platform::defaults::Defaults> defaults_ = platform::defaults::Defaults::open("standard", folder_.path());
    platform::dispatch::ManualClock clock_;
    platform::dispatch::DispatchQueue queue_{"AppUpdateCheckerTest"};
    std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
    std::shared_ptr<RecordingNotifier> notifier_ = std::make_shared<RecordingNotifier>();
};

TEST_F(AppUpdateCheckerTest, OutsideTheHelperNothingIsChecked) {
    backend_->answers = {{true, 1234, "New"}};
    auto checker = makeChecker(true, false);
    checker->startPeriodicChecks();
    EXPECT_EQ(backend_->checks, 0);
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
}

TEST_F(AppUpdateCheckerTest, EachBuildIsAnnouncedOnceAndChecksRepeatEvery20Hours) {
    backend_->answers = {{true, 1234, "Build 1234 <b>is</b> out"}};
    auto checker = makeChecker(true);
    checker->startPeriodicChecks();
    EXPECT_EQ(backend_->checks, 1);
    ASSERT_EQ(notifier_->messages.size(), 1u);
    EXPECT_EQ(notifier_->messages[0], "Build 1234 <b>is</b> out") << "passed on as it came, as plain text";

    clock_.advance(std::chrono::hours(20) - std::chrono::seconds(1));
    queue_.sync([] {});
    EXPECT_EQ(backend_->checks, 1);
    clock_.advance(std::chrono::seconds(1));
    queue_.sync([] {});
    EXPECT_EQ(backend_->checks, 2);
    EXPECT_EQ(notifier_->messages.size(), 1u) << "build 1234 was announced already";
    EXPECT_EQ(notified(), Value(Value::Array{Value(std::int64_t{1234})}));

    checker->startPeriodicChecks(); // restarts: one timer, one check now
    EXPECT_EQ(backend_->checks, 3);
    EXPECT_EQ(clock_.pendingTimerCount(), 1u);
}

TEST_F(AppUpdateCheckerTest, DisabledChecksAndNotifications) {
    backend_->answers = {{true, 77, std::nullopt}};
    auto checker = makeChecker(false);
    checker->startPeriodicChecks();
    EXPECT_EQ(backend_->checks, 0) << "disabled at check time: the backend is not asked";

    checker->setIsEnabled(true);
    backend_->hold = true;
    checker->startPeriodicChecks();
    ASSERT_EQ(backend_->held.size(), 1u);
    checker->setIsEnabled(false); // turned off while the request runs
    backend_->held[0](true, 77, std::nullopt);
    EXPECT_TRUE(notifier_->messages.empty());
    EXPECT_EQ(notified(), Value(Value::Array{Value(std::int64_t{77})})) << "recorded, so never announced later";

    checker->setIsEnabled(true);
    backend_->hold = false;
    checker->startPeriodicChecks();
    EXPECT_TRUE(notifier_->messages.empty());
}

TEST_F(AppUpdateCheckerTest, NoUpdateAndMalformedStoredLists) {
    backend_->answers = {{false, 0, std::nullopt}};
    auto checker = makeChecker(true);
    checker->startPeriodicChecks();
    EXPECT_TRUE(notifier_->messages.empty());
    EXPECT_EQ(notified(), std::nullopt);

    defaults_->setValue(Value(Value::Array{Value(std::int64_t{1}), Value("two")}), "notifiedBuildNumbers");
    backend_->answers = {{true, 5, "Update"}};
    checker->startPeriodicChecks();
    EXPECT_EQ(notifier_->messages.size(), 1u);
    EXPECT_EQ(notified(), Value(Value::Array{Value(std::int64_t{5})})) << "a malformed list counts as empty";
}

TEST_F(AppUpdateCheckerTest, AnAnswerAfterTheCheckerEndedDoesNothing) {
    backend_->hold = true;
    auto checker = makeChecker(true);
    checker->startPeriodicChecks();
    checker.reset();
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);
    backend_->held[0](true, 9, std::nullopt);
    EXPECT_TRUE(notifier_->messages.empty());
    EXPECT_EQ(notified(), std::nullopt);
}

} // namespace
} // namespace WexCore
