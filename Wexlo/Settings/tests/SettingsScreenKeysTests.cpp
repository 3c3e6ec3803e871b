// Every key a settings screen shows is one the preference writer stores: a
// screen that names a key the writer lacks would read false and drop each
// click without a word, so the settings table must flag it "written"; a
// screen naming any other key is not made at all.

#include "Wexlo/Settings/Proximity/Qt/ActionHUDSettingsScreen.hpp"
#include "Wexlo/Settings/Audio/Qt/AudioSettingsScreen.hpp"
#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsScreen.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsScreen.hpp"
#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

namespace WexUI {
namespace {

// Records every key a screen reads or follows.
class RecordingScreenValues final : public InMemorySettingsScreenValues {
public:
    bool boolValue(const WexFoundation::SettingsKey& key) const override {
        read.insert(key.rawValue);
        return InMemorySettingsScreenValues::boolValue(key);
    }
    WexBase::Cancellable observeBool(const WexFoundation::SettingsKey& key, std::function<void(bool)> accepted) override {
        read.insert(key.rawValue);
        return InMemorySettingsScreenValues::observeBool(key, std::move(accepted));
    }
    mutable std::set<std::string> read;
};

TEST(SettingsScreenKeys, EveryKeyAScreenShowsIsOneThePreferenceWriterStores) {
    std::set<std::string> written;
    for (const auto* key : WexCore::PreferenceWriter::settingsKeys()) written.insert(key->rawValue);

    const std::vector<std::pair<std::string, std::function<void(std::shared_ptr<SettingsScreenValues>)>>> screens{
        {"general", [](auto values) { GeneralSettingsScreen screen({}, std::move(values)); }},
        {"audio", [](auto values) { AudioSettingsScreen screen({}, std::move(values)); }},
        {"nowPlaying", [](auto values) { NowPlayingSettingsScreen screen({}, std::move(values)); }},
        {"actionHUD", [](auto values) { ActionHUDSettingsScreen screen({}, std::move(values)); }},
    };
    for (const auto& [name, make] : screens) {
        SCOPED_TRACE(name);
        const auto values = std::make_shared<RecordingScreenValues>();
        make(values);
        ASSERT_FALSE(values->read.empty()) << "the screen read no preference";
        for (const auto& key : values->read) EXPECT_TRUE(written.contains(key)) << key << " is not written by the preference writer";
    }
}

// A Boolean screen over any list of keys.
class AnyKeysScreen final : public BooleanSettingsScreen {
public:
    AnyKeysScreen(const std::vector<Preference>& preferences, std::shared_ptr<SettingsScreenValues> values)
        : BooleanSettingsScreen(preferences, {}, std::move(values)) {}
};

TEST(SettingsScreenKeys, AScreenNamingAKeyTheWriterDoesNotStoreIsRefused) {
    // A key the table lacks, and one it declares but the screens do not write.
    for (const WexFoundation::SettingsKey& key : {WexFoundation::SettingsKey("notInTheTable"), WexFoundation::SettingsKey::reduceMotion}) {
        SCOPED_TRACE(key.rawValue);
        const auto values = std::make_shared<RecordingScreenValues>();
        try {
            AnyKeysScreen screen({{WexFoundation::SettingsKey::isMiniPlatterEnabled, "Compact"}, {key, "Other"}}, values);
            ADD_FAILURE() << "the screen was made";
        } catch (const std::logic_error& error) {
            EXPECT_NE(std::string(error.what()).find("\"" + key.rawValue + "\""), std::string::npos) << error.what();
        }
    }
    // A written key's switch is named after its preference, not its stored name.
    const auto values = std::make_shared<RecordingScreenValues>();
    AnyKeysScreen screen({{WexFoundation::SettingsKey::isMiniPlatterEnabled, "Compact"}}, values);
    ASSERT_EQ(screen.model().values.size(), 1u);
    EXPECT_EQ(screen.model().values[0].first, "isMiniPlatterEnabled");
    EXPECT_EQ(values->read, std::set<std::string>{"enableModernPlatter"});
}

} // namespace
} // namespace WexUI
