/*
 * Pins down the coded form of alert sounds, custom settings and presentations, along with their
 * equality and hashing. Fixtures are decoded, compared with values built in code, and encoded
 * again to the same content, then sent through JSON and both property list formats. Short
 * hand-written records cover absent, null, mistyped and out-of-range members and check the kind of
 * decoding error, in places its text or coding path too. The keys and default values checked here
 * are the stored format, so a change that breaks these tests also changes how existing data is
 * read.
 */
#include "WexFoundation/Coding/tests/CodingFixtures.hpp"

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertPresentation.hpp"
#include "WexFoundation/BatteryAlerts/CustomBatteryAlertSettings.hpp"
#include "WexFoundation/BatteryAlerts/InvalidAlertNumberError.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;
using WexBase::ValuePropertyList;

using namespace WexFoundation;
using Coding::DecodingError;
using Settings = CustomBatteryAlertSettings;
using SoundPreference = Settings::SoundPreference;
using DismissPreference = Settings::DismissPreference;
using Style = BatteryAlertPresentation::VisualStyle;

namespace {

// The same sound that the custom settings fixture holds.
AlertSound glass() { return AlertSound("Glass", "Glass", true, false, std::nullopt); }

// Sends a value through each of the three formats and expects an equal one back. T needs an
// equality operator that covers every field, or a field lost on the way would go unnoticed.
template <class T>
void expectRoundTrips(const T& value) {
    EXPECT_EQ(Coding::fromJSON<T>(Coding::toJSON(value)), value);
    EXPECT_EQ(Coding::fromPropertyList<T>(Coding::toPropertyList(value, PropertyListFormat::binary)), value);
    EXPECT_EQ(Coding::fromPropertyList<T>(Coding::toPropertyList(value, PropertyListFormat::xml)), value);
}

} // namespace

// ---- AlertSound ------------------------------------------------------------------

TEST(AlertSound, FixtureDecodesAndEncodesWithTheSameKeys) {
    const Value stored = jsonFixture("alert-sound.json");
    const auto sound = Coding::fromValue<AlertSound>(stored);
    EXPECT_EQ(sound, AlertSound("Pop", "Pop", false, true, "pop-2"));
    EXPECT_EQ(writtenJSON(sound), stored);
    EXPECT_EQ(writtenJSON(sound).dictionaryValue()->keys(), stored.dictionaryValue()->keys());
    expectRoundTrips(sound);
}

TEST(AlertSound, MissingFlagsReadAsFalseAndAreWrittenBack) {
    // One flag is null and the other is absent; both must read as false.
    const auto sound = Coding::fromValue<AlertSound>(ValueJSON::read(R"({"id": "a", "name": "b", "isSystemSound": null})"));
    EXPECT_FALSE(sound.isSystemSound());
    EXPECT_FALSE(sound.isEasterEgg());
    EXPECT_EQ(sound.customFilename, std::nullopt);
    // The flags are written even when false, whereas the absent file name is left out instead of
    // being written as null.
    EXPECT_EQ(writtenJSON(sound), ValueJSON::read(R"({"id": "a", "name": "b", "isSystemSound": false, "isEasterEgg": false})"));
}

TEST(AlertSound, MalformedRecordsFailToDecode) {
    // The id and name are required, and an absent name is told apart from a null one by the error
    // kind. Optional members may be missing, but a value of the wrong type is still an error and
    // does not fall back to false or to no file name.
    const struct {
        const char* json;
        DecodingError::Kind kind;
    } cases[] = {
        {R"({"id": "a"})", DecodingError::Kind::keyNotFound},
        {R"({"id": "a", "name": null})", DecodingError::Kind::valueNotFound},
        {R"({"id": "a", "name": "b", "isEasterEgg": "yes"})", DecodingError::Kind::typeMismatch},
        {R"({"id": "a", "name": "b", "customFilename": 3})", DecodingError::Kind::typeMismatch},
    };
    for (const auto& c : cases) EXPECT_EQ(decodingError<AlertSound>(ValueJSON::read(c.json)).kind(), c.kind) << c.json;
}

TEST(AlertSound, EqualityCoversEveryField) {
    const AlertSound plain("a", "b", false, false, std::nullopt);
    AlertSound emptyFile = plain;
    // An empty file name is a value of its own: it is unequal to no file name and is written as an
    // empty string, not dropped.
    emptyFile.customFilename = "";
    AlertSound easterEgg = plain;
    easterEgg.setIsEasterEgg(true);

    EXPECT_NE(emptyFile, plain);
    EXPECT_EQ(*writtenJSON(emptyFile).dictionaryValue()->find("customFilename"), Value(""));
    // The id does not depend on the flags, so two sounds can share an id and still be unequal.
    EXPECT_EQ(easterEgg.id, plain.id);
    EXPECT_NE(easterEgg, plain);
    // Built separately from the same fields, since equal values must give equal hashes to work as
    // keys in unordered containers.
    EXPECT_EQ(std::hash<AlertSound>{}(AlertSound("a", "b", false, false, std::nullopt)), std::hash<AlertSound>{}(plain));
}

// ---- CustomBatteryAlertSettings --------------------------------------------------

TEST(CustomBatteryAlertSettings, FixtureDecodesAndEncodesWithTheSameKeys) {
    const Value stored = jsonFixture("custom-battery-alert-settings.json");
    const auto settings = Coding::fromValue<Settings>(stored);
    EXPECT_EQ(settings.sound, SoundPreference::sound(glass()));
    // 5.5 has an exact binary form, so the delay can be compared without a tolerance.
    EXPECT_EQ(settings.dismissOption, DismissPreference(Settings::Mode::manual, 5.5));
    EXPECT_EQ(writtenJSON(settings), stored);
    expectRoundTrips(settings);
}

TEST(CustomBatteryAlertSettings, DefaultIsSilentAndDismissedAfterThreeSeconds) {
    const auto& settings = Settings::defaultValue();
    EXPECT_EQ(settings.sound.id(), "_____SILENT_____");
    EXPECT_EQ(settings.dismissOption.mode, Settings::Mode::automatic);
    EXPECT_EQ(settings.dismissOption.delay(), 3.0);
    // A case is written as an object with the case name as its single key. Cases without a
    // payload, such as silent and automatic, hold an empty object.
    EXPECT_EQ(Coding::toValue(settings),
              ValueJSON::read(R"({"sound": {"silent": {}}, "dismissOption": {"mode": {"automatic": {}}, "delay": 3.0}})"));
    EXPECT_EQ(id(Settings::Mode::manual), "manual");
    EXPECT_EQ(allCases<Settings::Mode>(), (std::array{Settings::Mode::automatic, Settings::Mode::manual}));
}

TEST(CustomBatteryAlertSettings, CaseRecordsMustNameExactlyOneCase) {
    const auto sound = [](const char* json) { return ValueJSON::read(json); };
    // Two known cases and no case at all are refused with the same kind and message.
    for (const char* json : {R"({"silent": {}, "sound": {"_0": {"id": "a", "name": "b"}}})", R"({})"}) {
        const auto error = decodingError<SoundPreference>(sound(json));
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << json;
        EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
    }
    // Only known case names are counted. The unknown volume member is skipped, which leaves silent
    // as the one case.
    EXPECT_EQ(Coding::fromValue<SoundPreference>(sound(R"({"silent": {}, "volume": 3})")), SoundPreference::silent());
    // The payload of a case sits under the key _0, which is missing here.
    EXPECT_EQ(decodingError<SoundPreference>(sound(R"({"sound": {}})")).kind(), DecodingError::Kind::keyNotFound);
    // A case without a payload must still hold an object, so the number 1 is a type mismatch.
    EXPECT_EQ(decodingError<DismissPreference>(sound(R"({"mode": {"automatic": 1}, "delay": 3})")).kind(),
              DecodingError::Kind::typeMismatch);
    EXPECT_EQ(decodingError<DismissPreference>(sound(R"({"mode": {"manual": {}, "automatic": {}}, "delay": 3})"))
                  .debugDescription(),
              "Invalid number of keys found, expected one.");
    // No delay of 3 seconds stands in for a missing one.
    EXPECT_EQ(decodingError<DismissPreference>(sound(R"({"mode": {"manual": {}}})")).kind(),
              DecodingError::Kind::keyNotFound);
}

TEST(CustomBatteryAlertSettings, SoundIdentityIsNotEquality) {
    // The id of a sound preference is the id of its sound, so a sound that uses the silent marker
    // as its id collides with the silent case. Equality also compares the case and the remaining
    // fields, so code that must tell the two apart cannot rely on the id.
    const auto lookalike = SoundPreference::sound(AlertSound("_____SILENT_____", "x", false, false, std::nullopt));
    EXPECT_EQ(lookalike.id(), SoundPreference::silent().id());
    EXPECT_NE(lookalike, SoundPreference::silent());

    const auto renamed = SoundPreference::sound(AlertSound("Glass", "Other", true, false, std::nullopt));
    EXPECT_EQ(renamed.id(), SoundPreference::sound(glass()).id());
    EXPECT_NE(renamed, SoundPreference::sound(glass()));
}

TEST(CustomBatteryAlertSettings, ZeroAndNegativeZeroDelaysAreEqualAndHashAlike) {
    const Settings zero{.dismissOption = DismissPreference(Settings::Mode::automatic, 0.0)};
    // The two zeros compare equal but differ in their sign bit, so a hash taken from the raw bits
    // would separate equal settings.
    const Settings negativeZero{.dismissOption = DismissPreference(Settings::Mode::automatic, -0.0)};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<Settings>{}(zero), std::hash<Settings>{}(negativeZero));
}

TEST(CustomBatteryAlertSettings, DelaysMustBeFiniteNumbers) {
    for (const double delay : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        EXPECT_THROW(DismissPreference(Settings::Mode::automatic, delay), InvalidAlertNumberError);
        DismissPreference option(Settings::Mode::automatic, 2);
        EXPECT_THROW(option.setDelay(delay), InvalidAlertNumberError);
        // A refused delay leaves the previous one in place.
        EXPECT_EQ(option.delay(), 2);

        // Property lists can hold such a number; it is refused when read.
        Value stored = Coding::toValue(Settings::defaultValue());
        // The number is set in the plain value tree because the constructor and the setter would
        // throw. JSON has no spelling for NaN or infinity, hence the property list.
        stored.dictionaryValue()->find("dismissOption")->dictionaryValue()->set("delay", delay);
        const Data bytes = ValuePropertyList::write(stored, PropertyListFormat::binary);
        try {
            (void)Coding::fromPropertyList<Settings>(bytes);
            // Reached only if decoding succeeds; without it the test would pass when no exception
            // is thrown.
            ADD_FAILURE() << "decoded a delay of " << delay;
        } catch (const DecodingError& error) {
            // On reading, the bad number is reported as a decoding error whose path leads to the
            // delay, not as the InvalidAlertNumberError seen above.
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.codingPath(), (Coding::CodingPath{"dismissOption", "delay"}));
        }
    }
}

// ---- BatteryAlertPresentation ----------------------------------------------------

TEST(BatteryAlertPresentation, FixtureDecodesAndEncodesWithTheSameKeys) {
    const Value stored = jsonFixture("battery-alert-presentation.json");
    const auto presentation = Coding::fromValue<BatteryAlertPresentation>(stored);
    EXPECT_EQ(presentation, BatteryAlertPresentation(Style::actionHUD, Settings::defaultValue()));
    EXPECT_EQ(presentation.legacyVisualStyle(), Style::macOS);
    EXPECT_EQ(writtenJSON(presentation), stored);
    EXPECT_EQ(writtenJSON(presentation).dictionaryValue()->keys(), stored.dictionaryValue()->keys());
    expectRoundTrips(presentation);
}

TEST(BatteryAlertPresentation, StaticsKeepTheStoredFormat) {
    // actionHUD holds the wexlo style: configurations leave out the default
    // presentation, which is a copy of it.
    EXPECT_EQ(BatteryAlertPresentation::actionHUD(), BatteryAlertPresentation::wexlo());
    EXPECT_EQ(BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::actionHUD());
    // The key v holds the legacy style and vm the visual style; absent custom settings add no key.
    EXPECT_EQ(Coding::toValue(BatteryAlertPresentation::actionHUD()), ValueJSON::read(R"({"v": 0, "vm": 0})"));
    EXPECT_EQ(Coding::toValue(BatteryAlertPresentation::macOS()), ValueJSON::read(R"({"v": 1, "vm": 1})"));

    // The constructor does not give the same value as the static of the same name: it pairs visual
    // style 2 with legacy style 1, while the static holds 0 for both.
    const BatteryAlertPresentation made(Style::actionHUD, std::nullopt);
    EXPECT_EQ(Coding::toValue(made), ValueJSON::read(R"({"v": 1, "vm": 2})"));
    EXPECT_NE(made, BatteryAlertPresentation::actionHUD());
    EXPECT_EQ(BatteryAlertPresentation::defaultVisualStyle, Style::actionHUD);
}

TEST(BatteryAlertPresentation, DecodingKeepsBothStylesAsRead) {
    const auto read = [](const char* json) { return Coding::fromValue<BatteryAlertPresentation>(ValueJSON::read(json)); };
    // Without vm the visual style is taken from v, so 1 alone reads as macOS for both.
    EXPECT_EQ(read(R"({"v": 1})"), BatteryAlertPresentation::macOS());

    // The two styles are not brought into line with each other: legacy 1 and visual 0 stay as
    // read, and both count in equality and in the hash.
    const auto mixed = read(R"({"v": 1, "vm": 0})");
    EXPECT_EQ(mixed.visualStyle, Style::wexlo);
    EXPECT_NE(mixed, BatteryAlertPresentation::wexlo());
    EXPECT_NE(std::hash<BatteryAlertPresentation>{}(mixed), std::hash<BatteryAlertPresentation>{}(BatteryAlertPresentation::wexlo()));

    auto changed = BatteryAlertPresentation::macOS();
    // Assigning the visual style does not update the legacy one, so the result is the mixed pair
    // from above and not the wexlo presentation, which has 0 for both.
    changed.visualStyle = Style::wexlo;
    EXPECT_EQ(changed.legacyVisualStyle(), Style::macOS);
    EXPECT_NE(changed, BatteryAlertPresentation::wexlo());

    // The legacy key is required even when vm is present.
    EXPECT_EQ(decodingError<BatteryAlertPresentation>(ValueJSON::read(R"({"vm": 0})")).kind(),
              DecodingError::Kind::keyNotFound);
    // An unknown style is an error in a coded record, unlike in the defaults suite, where it reads
    // as actionHUD.
    EXPECT_EQ(decodingError<BatteryAlertPresentation>(ValueJSON::read(R"({"v": 0, "vm": 9})")).kind(),
              DecodingError::Kind::dataCorrupted);
    // The settings under c lack their dismiss option. The path names the object that misses the
    // key, not the key itself.
    EXPECT_EQ(decodingError<BatteryAlertPresentation>(ValueJSON::read(R"({"v": 0, "c": {"sound": {"silent": {}}}})"))
                  .codingPath(),
              (Coding::CodingPath{"c"}));
}

TEST(BatteryAlertPresentation, StyleDescriptions) {
    // Reserved styles are valid raw values, but they share one description and offer no delay
    // options.
    const struct {
        Style style;
        const char* description;
        bool supportsDelayOptions;
    } cases[] = {
        {Style::wexlo, "wexlo", true},          {Style::macOS, "macOS", false},
        {Style::actionHUD, "actionHUD", true},  {Style::reserved3, "<unknown>", false},
        {Style::reserved5, "<unknown>", false}, {Style::reserved6, "<unknown>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(description(c.style), c.description);
        EXPECT_EQ(supportsDelayOptions(c.style), c.supportsDelayOptions) << c.description;
    }
    // Seven styles with raw values 0 to 6, so 7 is the first number without one.
    EXPECT_EQ(allCases<Style>().size(), 7u);
    EXPECT_EQ(fromRawValue<Style>(7), std::nullopt);
}
