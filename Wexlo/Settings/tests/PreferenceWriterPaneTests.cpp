// The panes' switches over the preference writer and real synced
// preferences: a click returns while the settings file is locked by another
// hand, the value is stored once the lock goes, and the switch shows what the
// store holds (also after a write that fails).
#include "PaneFixture.hpp"
#include "SuiteLockHolder.hpp"

#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsController.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "Wexlo/Settings/Qt/BooleanSettingsScreen.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"
#include "platform/posix/FileLock.hpp"

#include <QQuickItem>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "WexBase/ValuePropertyList.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

using WexFoundation::SettingsKey;
using WexloSettingsTesting::SuiteLockHolder;
using namespace std::chrono_literals;

namespace {

// The compact HUD's default (nothing stored).
constexpr bool kDefault = true;

class PreferenceWriterPaneTest : public PaneTesting::PaneTest {
protected:
    ~PreferenceWriterPaneTest() override {
        window.reset();
        settle();
        // The writer's queued work ends before the preferences go.
        if (writer) writer->queue().sync([] {});
        environment->screenValues.reset();
        writer.reset();
    }

    // The Now Playing pane over `values`, shown; its screen.
    WexUI::NowPlayingSettingsScreen* showNowPlaying(std::shared_ptr<WexUI::SettingsScreenValues> values) {
        environment->screenValues = std::move(values);
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(new Wexlo::NowPlayingSettingsController(Wexlo::SettingsPaneFactory::baseOptions(*environment),
                                                                  environment->screenValues));
        window->show();
        settle();
        auto* screen = window->findChild<WexUI::NowPlayingSettingsScreen*>(QStringLiteral("nowPlayingSettingsScreen"));
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    // The compact-HUD switch as the screen shows it now (rows are made anew when a stored value is shown).
    static QQuickItem* compactSwitch(WexUI::NowPlayingSettingsScreen* screen) {
        return WexTesting::find<QQuickItem>(screen->rootObject(), QStringLiteral("isMiniPlatterEnabled"));
    }
    static bool shows(WexUI::NowPlayingSettingsScreen* screen, bool value) {
        auto* item = compactSwitch(screen);
        return item != nullptr && item->property("checked").toBool() == value;
    }

    // The compact HUD's value in the suite file (none: not stored), read from
    // the file itself: the suite object waits for its file lock while a write does.
    std::optional<bool> storedCompact() const {
        std::ifstream file(suiteFile, std::ios::binary);
        if (!file) return std::nullopt;
        const WexFoundation::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto root = WexBase::ValuePropertyList::read(bytes);
        const auto* stored = root.dictionaryValue() ? root.dictionaryValue()->find(SettingsKey::isMiniPlatterEnabled.rawValue)
                                                    : nullptr;
        if (stored == nullptr) return std::nullopt;
        return stored->boolValue();
    }

    // Runs the main queue once more and tells whether it ran (the GUI thread is free).
    bool mainQueueRuns() {
        auto ran = std::make_shared<bool>(false);
        platform::dispatch::mainQueue().async([ran] { *ran = true; });
        return WexTesting::waitFor([ran] { return *ran; }, 5s);
    }

    const std::filesystem::path suiteFile = group->path();
    std::shared_ptr<WexCore::PreferenceWriter> writer;
    std::unique_ptr<QWidget> window;
};

// A click with the store blocked: it returns while the lock is held, the GUI
// loop goes on, reads give the value set, and no store work runs on the GUI
// thread; once the lock goes the value is stored and the switch shows it.
TEST_F(PreferenceWriterPaneTest, AClickReturnsWhileTheStoreIsBlockedAndTheSwitchShowsTheStoredValueAfter) {
    writer = WexCore::PreferenceWriter::make(prefs, store, platform::dispatch::DispatchQueue("writer-tests"));
    std::atomic<bool> storedOnGuiThread{false};
    const auto gui = std::this_thread::get_id();
    const auto watch = prefs->isMiniPlatterEnabled().observeAfterChange([&] {
        if (std::this_thread::get_id() == gui) storedOnGuiThread = true;
    });
    auto* screen = showNowPlaying(WexUI::makeSettingsScreenValues(writer));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shows(screen, kDefault));
    ASSERT_EQ(storedCompact(), std::nullopt);

    SuiteLockHolder blocked(suiteFile, 10s);
    WexTesting::click(compactSwitch(screen));
    ASSERT_FALSE(blocked.released()) << "the click waited for the settings file's lock";
    EXPECT_TRUE(mainQueueRuns());
    EXPECT_EQ(writer->value<bool>(SettingsKey::isMiniPlatterEnabled), !kDefault);
    EXPECT_TRUE(shows(screen, !kDefault));
    EXPECT_EQ(storedCompact(), std::nullopt);
    ASSERT_FALSE(blocked.released()) << "the test took longer than the lock's bound";

    blocked.release();
    EXPECT_TRUE(WexTesting::waitFor([&] { return storedCompact() == !kDefault; }));
    EXPECT_TRUE(WexTesting::waitFor([&] { return prefs->isMiniPlatterEnabled().wrappedValue() == !kDefault; }));
    EXPECT_TRUE(shows(screen, !kDefault));
    EXPECT_EQ(screen->model().values[1].second, !kDefault);
    EXPECT_FALSE(storedOnGuiThread);
}

// Two clicks while the store is blocked are stored in order: the file ends
// with the second value, written after the first.
TEST_F(PreferenceWriterPaneTest, TwoQuickTogglesEndInTheLastValueStored) {
    writer = WexCore::PreferenceWriter::make(prefs, store, platform::dispatch::DispatchQueue("writer-tests"));
    auto* screen = showNowPlaying(WexUI::makeSettingsScreenValues(writer));
    ASSERT_NE(screen, nullptr);
    std::vector<bool> published;
    std::mutex publishedLock;
    const auto token = writer->accepted<bool>(SettingsKey::isMiniPlatterEnabled).sink([&](const bool& value) {
        std::lock_guard guard(publishedLock);
        published.push_back(value);
    });
    {
        SuiteLockHolder blocked(suiteFile, 10s);
        WexTesting::click(compactSwitch(screen));
        ASSERT_TRUE(shows(screen, !kDefault));
        WexTesting::click(compactSwitch(screen));
        ASSERT_TRUE(shows(screen, kDefault));
        ASSERT_FALSE(blocked.released()) << "a click waited for the settings file's lock";
        EXPECT_EQ(writer->value<bool>(SettingsKey::isMiniPlatterEnabled), kDefault);
    }
    writer->queue().sync([] {});
    // Stored explicitly: the first write stored the other value, the second this one.
    EXPECT_EQ(storedCompact(), kDefault);
    EXPECT_EQ(prefs->isMiniPlatterEnabled().wrappedValue(), kDefault);
    {
        // Only the end of the last write is published: the switch never flips back meanwhile.
        std::lock_guard guard(publishedLock);
        EXPECT_EQ(published, std::vector<bool>{kDefault});
    }
    settle();
    EXPECT_TRUE(shows(screen, kDefault));
}

// A write the store refuses publishes the stored value: the switch goes back
// to what is stored, and reads give it.
TEST_F(PreferenceWriterPaneTest, AFailedWriteShowsTheStoredValueAgain) {
    writer = WexCore::PreferenceWriter::make(platform::dispatch::DispatchQueue("writer-tests"));
    auto stored = std::make_shared<std::atomic<bool>>(kDefault);
    // The write fails only once the test has seen the switch flip: the
    // refusal could otherwise reach the switch before the test looks.
    auto refuse = std::make_shared<std::promise<void>>();
    const auto refused = refuse->get_future().share();
    const auto failing = [refused] {
        refused.wait();
        throw std::runtime_error("the suite cannot be written");
    };
    writer->add<bool>(SettingsKey::isMiniPlatterEnabled,
                      {.read = [stored] { return stored->load(); },
                       .write = [failing](const bool&) { failing(); },
                       .modify = [failing](const std::function<void(bool&)>&) { failing(); }});
    auto values = WexUI::makeSettingsScreenValues(writer);
    // Why it failed comes after the stored value, on the writer's queue.
    std::vector<std::string> heard;
    std::mutex heardLock;
    const auto following = values->observeBool(SettingsKey::isMiniPlatterEnabled, [&](bool value) {
        std::lock_guard guard(heardLock);
        heard.push_back(value == kDefault ? "stored value" : "other value");
    });
    const auto failures = values->observeWriteFailures(SettingsKey::isMiniPlatterEnabled, [&](const std::string& why) {
        std::lock_guard guard(heardLock);
        heard.push_back(why);
    });
    auto* screen = showNowPlaying(values);
    ASSERT_NE(screen, nullptr);
    WexTesting::click(compactSwitch(screen));
    const bool flipped = shows(screen, !kDefault);
    refuse->set_value();
    EXPECT_TRUE(flipped) << "the switch shows the value clicked while it is written";
    writer->queue().sync([] {});
    EXPECT_TRUE(WexTesting::waitFor([&] { return shows(screen, kDefault); }));
    EXPECT_EQ(writer->value<bool>(SettingsKey::isMiniPlatterEnabled), kDefault);
    EXPECT_EQ(screen->model().values[1].second, kDefault);
    std::lock_guard guard(heardLock);
    EXPECT_EQ(heard, (std::vector<std::string>{"stored value", "the suite cannot be written"}));
}

// A change another hand stores reaches the switch through the writer.
TEST_F(PreferenceWriterPaneTest, AChangeMadeElsewhereReachesTheSwitch) {
    writer = WexCore::PreferenceWriter::make(prefs, store, platform::dispatch::DispatchQueue("writer-tests"));
    auto* screen = showNowPlaying(WexUI::makeSettingsScreenValues(writer));
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(shows(screen, kDefault));
    prefs->isMiniPlatterEnabled().setWrappedValue(!kDefault);
    EXPECT_TRUE(WexTesting::waitFor([&] { return shows(screen, !kDefault); }));
    EXPECT_EQ(writer->value<bool>(SettingsKey::isMiniPlatterEnabled), !kDefault);
}

} // namespace
