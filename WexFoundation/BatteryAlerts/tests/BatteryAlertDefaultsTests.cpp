/*
 * Exercises the stored last-used alert settings and visual styles by writing them through the
 * static setters, reading them through the getters, and checking what reached the file through a
 * second defaults object. Some tests put raw values straight into the suite, to see how the
 * getters treat data that the typed setters would not write. Charged and low-battery alerts have
 * separate keys for settings and style. A getter falls back to the default when its value is
 * absent or unreadable, and a setter given a value equal to what is read now leaves the stored one
 * untouched.
 */
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using WexBase::PropertyListFormat;
using WexBase::ValuePropertyList;

using namespace WexTesting;

using namespace WexFoundation;
using Settings = CustomBatteryAlertSettings;
using Presentation = BatteryAlertPresentation;
using Style = Presentation::VisualStyle;

namespace {

const std::string kChargedSettings(Settings::kChargedAlertKey);
const std::string kLowSettings(Settings::kLowBatteryAlertKey);
const std::string kChargedStyle(Presentation::kLastUsedVisualStyleForChargedAlertKey);
const std::string kLowStyle(Presentation::kLastUsedVisualStyleForLowBatteryAlertKey);

// Differs from the default settings in sound and dismiss mode, so a read that fell back to the
// default cannot pass for this value. The delay of 3 is the same in both.
Settings manualGlass() {
    return Settings{.sound = Settings::SoundPreference::sound(AlertSound("Glass", "Glass", true, false, std::nullopt)),
                    .dismissOption = Settings::DismissPreference(Settings::Mode::manual, 3)};
}

} // namespace

// The last-used values live in the app group's defaults suite, here one in a
// temporary folder installed for each test.
class BatteryAlertDefaults : public ::testing::Test {
protected:
    static platform::defaults::Defaults& group() { return wexloGroupDefaults(); }
    // A second object on the same file, as another process of the app group sees it.
    static std::shared_ptr<platform::defaults::Defaults> otherProcess() {
        // The path names the suite's file, while open wants the folder that holds it, hence the
        // parent path.
        return platform::defaults::Defaults::open(group().name(), group().path().parent_path());
    }

private:
    // Declared before the override because members are destroyed in reverse order: the override
    // ends first, while the folder object still exists.
    TemporaryFolder home_;
    // The override lasts as long as the fixture object, and GoogleTest builds a new one for each
    // test, so values stored by one test are not seen by the next.
    WexBase::SharedInstance<platform::defaults::Defaults>::ScopedOverride suite_ =
        wexloGroupDefaultsInstance().install(
            platform::defaults::Defaults::open(wexloAppGroupIdentifier(), home_.path() / "Preferences"));
};

TEST_F(BatteryAlertDefaults, NothingStoredReadsAsTheDefaults) {
    EXPECT_EQ(Settings::lastUsedCustomSettingsForLowBatteryAlert(), Settings::defaultValue());
    EXPECT_EQ(Presentation::lastUsedVisualStyleForLowBatteryAlert(), Style::actionHUD);

    const auto presentation = Presentation::defaultForLowBatteryAlert();
    EXPECT_EQ(presentation.visualStyle, Style::actionHUD);
    // A presentation built with actionHUD carries macOS as its legacy style, so the two styles
    // differ here even though nothing was stored.
    EXPECT_EQ(presentation.legacyVisualStyle(), Style::macOS);
    EXPECT_EQ(presentation.customSettings, Settings::defaultValue());
}

TEST_F(BatteryAlertDefaults, EachAlertKindKeepsItsOwnSettings) {
    Settings::setLastUsedCustomSettingsForChargedAlert(manualGlass());
    EXPECT_EQ(Settings::lastUsedCustomSettingsForChargedAlert(), manualGlass());
    EXPECT_EQ(Settings::lastUsedCustomSettingsForLowBatteryAlert(), Settings::defaultValue());

    // Stored as a binary property list of the keyed form.
    const auto data = otherProcess()->dataForKey(kChargedSettings);
    // Stops the test on failure, since the lines below dereference the result.
    ASSERT_TRUE(data);
    // A binary property list starts with these eight bytes; an XML one would start differently and
    // fail here.
    EXPECT_EQ(Data(data->begin(), data->begin() + 8), (Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}));
    EXPECT_EQ(Coding::fromPropertyList<Settings>(*data), manualGlass());

    // Writing to the low-battery key, even a default value, must leave the charged settings as
    // they are.
    Settings::setLastUsedCustomSettingsForLowBatteryAlert(Settings::defaultValue());
    Settings::setLastUsedCustomSettingsForLowBatteryAlert(Settings{});
    EXPECT_EQ(Settings::lastUsedCustomSettingsForChargedAlert(), manualGlass());
}

TEST_F(BatteryAlertDefaults, UnreadableSettingsAreKeptAndLoggedNotReplaced) {
    LogRecorder log("CustomBatteryAlertSettings");
    // A well-formed property list whose sound is text instead of a case record, so it parses but
    // does not decode. The other value in the loop is not a property list at all.
    const Data unreadable = ValuePropertyList::write(Value(Value::Dictionary{{"sound", Value("chime")}}),
                                                     PropertyListFormat::binary);
    for (const Data& stored : {unreadable, Data{'n', 'o', 'p', 'e'}}) {
        // Goes past the typed setter, so exactly these bytes sit under the key.
        group().setValue(Value(stored), kLowSettings);

        EXPECT_EQ(Settings::lastUsedCustomSettingsForLowBatteryAlert(), Settings::defaultValue());
        EXPECT_EQ(Presentation::defaultForLowBatteryAlert().customSettings, Settings::defaultValue());
        // Saving back what was read leaves the stored value alone.
        Settings::setLastUsedCustomSettingsForLowBatteryAlert(Settings::defaultValue());
        // The argument is itself a read, the third of the pass, and logs its own error. The setter
        // then receives the default settings, which equal what the unreadable value reads as, so
        // the bytes stay.
        Presentation::setDefaultForLowBatteryAlert(Presentation::defaultForLowBatteryAlert());
        EXPECT_EQ(otherProcess()->dataForKey(kLowSettings), stored);
    }
    // One error per read that found unreadable data (three reads per pass);
    // the setters compare without logging.
    EXPECT_EQ(log.lines().size(), 6u);

    // A value the user changed replaces it.
    Settings::setLastUsedCustomSettingsForLowBatteryAlert(manualGlass());
    EXPECT_EQ(Settings::lastUsedCustomSettingsForLowBatteryAlert(), manualGlass());
}

TEST_F(BatteryAlertDefaults, StoredStylesOutsideTheRangeReadAsActionHUD) {
    // Raw values run from 0 to 6, so 7 and -1 fall back to actionHUD, as does the text "1". Other
    // numeric kinds are converted first: true becomes 1 (macOS) and 0.9 is cut to 0 (wexlo).
    const struct {
        Value stored;
        Style style;
    } cases[] = {
        {Value(1), Style::macOS}, {Value(6), Style::reserved6},    {Value(7), Style::actionHUD},
        {Value(-1), Style::actionHUD}, {Value("1"), Style::actionHUD}, {Value(true), Style::macOS},
        {Value(0.9), Style::wexlo},
    };
    for (const auto& c : cases) {
        group().setValue(c.stored, kChargedStyle);
        EXPECT_EQ(Presentation::lastUsedVisualStyleForChargedAlert(), c.style) << c.stored.description();
    }
    // A style equal to what is read now is not written over the stored value.
    group().setValue(Value(7), kChargedStyle);
    Presentation::setLastUsedVisualStyleForChargedAlert(Style::actionHUD);
    // A write would have replaced the 7 with 2, the raw value of actionHUD.
    EXPECT_EQ(otherProcess()->integerForKey(kChargedStyle), 7);
    // The stored 7 still reads as actionHUD, so wexlo counts as a change and is written as 0.
    Presentation::setLastUsedVisualStyleForChargedAlert(Style::wexlo);
    EXPECT_EQ(otherProcess()->integerForKey(kChargedStyle), 0);
}

TEST_F(BatteryAlertDefaults, PresentationWithoutSettingsChangesTheStyleOnly) {
    Settings::setLastUsedCustomSettingsForChargedAlert(manualGlass());
    // Absent settings mean "leave the stored ones alone", not "reset them", so the sound saved
    // above must come back with the new style.
    Presentation::setDefaultForChargedAlert(Presentation(Style::macOS, std::nullopt));

    const auto presentation = Presentation::defaultForChargedAlert();
    EXPECT_EQ(presentation, Presentation(Style::macOS, manualGlass()));
    EXPECT_EQ(Presentation::lastUsedVisualStyleForLowBatteryAlert(), Style::actionHUD);
}

TEST_F(BatteryAlertDefaults, SettingsAndStyleAreStoredInOneUpdate) {
    // Starts from wexlo and default settings so that the update observed below changes both keys.
    Presentation::setDefaultForChargedAlert(Presentation(Style::wexlo, Settings::defaultValue()));

    std::vector<std::string> heard;
    // Stays empty if the settings key is never reported, which makes the comparison at the end
    // fail.
    std::optional<std::int64_t> styleWhenSettingsChanged;
    const auto observation = group().observeAll([&](const std::string& key, const std::optional<Value>&) {
        heard.push_back(key);
        // Reads through a second object, so the style seen is the one already in the shared file
        // at the moment the settings change is announced.
        if (key == kChargedSettings) styleWhenSettingsChanged = otherProcess()->integerForKey(kChargedStyle);
    });
    Presentation::setDefaultForChargedAlert(Presentation(Style::macOS, manualGlass()));

    // Sorting leaves the order of the notifications open, while the exact comparison still
    // requires one notification for each key and none for others.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{kChargedSettings, kChargedStyle}));
    // Another process that sees the new settings sees the new style with them.
    EXPECT_EQ(styleWhenSettingsChanged, rawValue(Style::macOS));
    EXPECT_EQ(Presentation::defaultForChargedAlert(), Presentation(Style::macOS, manualGlass()));
}
