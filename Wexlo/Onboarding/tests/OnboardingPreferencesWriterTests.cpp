// Onboarding's flags over the preference writer and real synced preferences:
// finishing the flow returns on the main queue while both suite files are
// locked by another hand, reads give the finished state at once, and the
// flags are stored, off the main queue, once the locks go.
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"
#include "Wexlo/Onboarding/OnboardingPreferences.hpp"
#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"
#include "testing/SuiteLockHolder.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using WexFoundation::SettingsKey;
using WexTesting::SuiteLockHolder;
using namespace std::chrono_literals;

namespace {

class OnboardingPreferencesWriterTest : public PreferencesTesting::SyncedPreferencesTest {
protected:
    OnboardingPreferencesWriterTest() {
        prefs = makePreferences();
        writer = WexCore::PreferenceWriter::make(prefs, store, platform::dispatch::DispatchQueue("onboarding-writer-tests"));
    }
    ~OnboardingPreferencesWriterTest() override {
        flow.reset();
        // The writer's queued work ends before the preferences go.
        writer->queue().sync([] {});
        writer.reset();
    }

    // A flag's value in a suite file (none: not stored), read from the file
    // itself: the suite object waits for its file lock while a write does.
    static std::optional<bool> stored(const std::filesystem::path& suiteFile, const SettingsKey& key) {
        std::error_code missing;
        if (!std::filesystem::exists(suiteFile, missing)) return std::nullopt;
        std::ifstream file(suiteFile, std::ios::binary);
        const WexFoundation::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto root = WexBase::ValuePropertyList::read(bytes);
        const auto* value = root.dictionaryValue() ? root.dictionaryValue()->find(key.rawValue) : nullptr;
        if (value == nullptr) return std::nullopt;
        return value->boolValue();
    }
    std::optional<bool> storedCompleted() const { return stored(standardFile, SettingsKey::hasCompletedOrvaneOnboarding); }
    std::optional<bool> storedGoodbye() const { return stored(groupFile, SettingsKey::hasSaidGoodbye); }

    // Taken first: a suite object waits for its file lock while a write does.
    const std::filesystem::path standardFile = PreferencesTesting::SyncedPreferencesTest::standard->path();
    const std::filesystem::path groupFile = group->path();

    std::shared_ptr<WexCore::PreferenceWriter> writer;
    OnboardingTesting::OnboardingStandIns standIns;
    std::shared_ptr<Wexlo::AppOnboardingFlow> flow;
};

// The flow's finish with both suites blocked: it returns while the locks are
// held, the main queue goes on, the flags read as finished, nothing is stored
// yet and nothing is stored on the main queue; once the locks go both flags
// are stored and the properties follow.
TEST_F(OnboardingPreferencesWriterTest, FinishingReturnsWhileTheStoreIsBlockedAndTheFlagsAreStoredAfter) {
    // A user who said goodbye: onboarding is due.
    writer->write(SettingsKey::hasSaidGoodbye, true);
    writer->queue().sync([] {});
    ASSERT_EQ(storedGoodbye(), true);
    ASSERT_EQ(storedCompleted(), std::nullopt);

    const auto mainThread = OnboardingTesting::onMain([] { return std::this_thread::get_id(); });
    std::atomic<bool> storedOnMain{false};
    const auto watchCompleted = prefs->hasCompletedOrvaneOnboarding().observeAfterChange([&] {
        if (std::this_thread::get_id() == mainThread) storedOnMain = true;
    });
    const auto watchGoodbye = prefs->hasSaidGoodbye().observeAfterChange([&] {
        if (std::this_thread::get_id() == mainThread) storedOnMain = true;
    });

    auto environment = standIns.environment();
    const auto flags = Wexlo::OnboardingPreferences::over(writer);
    environment.preferences = flags;
    bool handled = false;
    flow = OnboardingTesting::onMain([&] {
        return Wexlo::AppOnboardingFlow::make(Wexlo::AppOnboardingLaunchReason::hasSaidGoodbye, [&] { handled = true; },
                                              environment);
    });
    ASSERT_TRUE(OnboardingTesting::onMain(
        [&] { return Wexlo::AppOnboardingFlow::isOnboardingRequired(false, flags.hasSaidGoodbye(), flags.hasCompletedOrvaneOnboarding()); }));

    {
        SuiteLockHolder standardBlocked(standardFile, 10s);
        SuiteLockHolder groupBlocked(groupFile, 10s);
        OnboardingTesting::onMain([&] { flow->finish(); });
        ASSERT_FALSE(standardBlocked.released()) << "finishing waited for the settings file's lock";
        EXPECT_TRUE(handled);
        EXPECT_TRUE(flow->isFinished());
        // The main queue keeps running and reads the finished state at once.
        EXPECT_FALSE(OnboardingTesting::onMain(
            [&] { return Wexlo::AppOnboardingFlow::isOnboardingRequired(false, flags.hasSaidGoodbye(), flags.hasCompletedOrvaneOnboarding()); }));
        EXPECT_EQ(storedCompleted(), std::nullopt);
        EXPECT_EQ(storedGoodbye(), true);
        ASSERT_FALSE(standardBlocked.released()) << "the test took longer than the lock's bound";
        ASSERT_FALSE(groupBlocked.released()) << "the test took longer than the lock's bound";
    }

    EXPECT_TRUE(eventually([&] { return storedCompleted() == true && storedGoodbye() == false; }));
    writer->queue().sync([] {});
    EXPECT_TRUE(prefs->hasCompletedOrvaneOnboarding().wrappedValue());
    EXPECT_FALSE(prefs->hasSaidGoodbye().wrappedValue());
    EXPECT_TRUE(flags.hasCompletedOrvaneOnboarding());
    EXPECT_FALSE(flags.hasSaidGoodbye());
    EXPECT_FALSE(storedOnMain);
}

} // namespace
