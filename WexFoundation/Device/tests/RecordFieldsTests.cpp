// The field table (Coding/RecordFields.hpp): each rule a table can state, on
// a small record that uses them all, and the checks made when it is compiled.

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Coding/DecodableDefault.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/DeviceSource.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"
#include "WexFoundation/Records/NotHashable.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

// Each member brings a different table rule into play. A new member needs a line in the table, a
// value in fullSample, an entry in the hash test's changes and a higher count in the static
// assertion below.
struct Sample {
    std::string name;
    std::optional<std::int64_t> count{};
    bool chargingCase = false; // stored under "case"
    NotHashable<Date> seenAt{};
    // A missing key reads as true, which is why fullSample stores false: the two origins can then
    // be told apart.
    DecodableDefault::Wrapper<DecodableDefault::Sources::True> enabled{};
    FiniteDouble level{};
    std::int64_t legacyStyle = 0;
    std::int64_t style = 0; // a missing "style" is legacyStyle

    void encode(Coding::KeyedEncoder& encoder) const;
    static Sample decode(Coding::KeyedDecoder& decoder);

    // Compares member by member, and seenAt drops out because two NotHashable values compare equal
    // whatever they wrap.
    friend bool operator==(const Sample&, const Sample&) = default;
};

} // namespace

template <>
struct WexFoundation::Coding::RecordFields<Sample> {
    using R = Sample;
    // Table order is the order of writing and of reading. legacyStyle has to stand before style,
    // because the fallback copies a member that must already have been read.
    static constexpr auto table = fields(
        field("name", &R::name),
        field("count", &R::count),
        field("case", &R::chargingCase),
        field("seenAt", &R::seenAt),
        field("enabled", &R::enabled),
        field("level", &R::level),
        field("legacyStyle", &R::legacyStyle),
        field("style", &R::style, missingAs(&R::legacyStyle)));
};

// This specialisation has to be declared before hashOf first uses std::hash<Sample>, or the
// program is ill-formed.
template <>
struct std::hash<Sample> {
    std::size_t operator()(const Sample& sample) const noexcept { return Coding::hashFields(sample); }
};

namespace {

// Both bodies come after the specialisation of RecordFields, so the field table is already
// declared where they use it.
void Sample::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Sample Sample::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Sample>(decoder); }

// The values are picked to expose fallbacks: enabled is the opposite of its decoding default, and
// legacyStyle 1 differs from style 2.
Sample fullSample() {
    return Sample{.name = "one", .count = 3, .chargingCase = true, .seenAt = {Date{50}},
                  .enabled = {false}, .level = 0.5, .legacyStyle = 1, .style = 2};
}

// Passing an empty Value stores an explicit null under the key, which is not the same input as a
// key removed by valueWithout.
Value valueWith(const char* key, Value member) {
    Value value = Coding::toValue(fullSample());
    value.dictionaryValue()->set(key, std::move(member));
    return value;
}

Value valueWithout(const char* key) {
    Value value = Coding::toValue(fullSample());
    value.dictionaryValue()->remove(key);
    return value;
}

// Returns the error so that a test can look at its kind, path and text. If decoding succeeds, the
// failure is recorded and a stand-by error is returned, because ADD_FAILURE does not stop the
// test.
DecodingError decodingError(const Value& value) {
    try {
        (void)Coding::fromValue<Sample>(value);
    } catch (const DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded " << value.description();
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, "");
}

std::size_t hashOf(const Sample& sample) { return std::hash<Sample>{}(sample); }

// ---- Checks made when a table is compiled ----------------------------------------

// The aggregate member count sees through the member types records use.
struct Mixed {
    DeviceSource source; // a class with a converting constructor
    // A default member initialiser must not disturb the count.
    std::optional<std::set<int>> sets = std::set<int>{};
    NotHashable<Date> date;
    DecodableDefault::Wrapper<DecodableDefault::Sources::False> flag;
    Sample nested; // an aggregate member is one member
    std::vector<Sample> list;
    FiniteDouble number;
};
// Mixed has seven members; nested counts once, not as the eight members of Sample.
static_assert(Coding::detail::aggregateMemberCount<Mixed>() == 7);
static_assert(Coding::detail::aggregateMemberCount<Sample>() == 8);
static_assert(Coding::detail::eachFieldOnce(Coding::RecordFields<Sample>::table));
// The two members differ, so the repeated key alone must cause the refusal.
static_assert(!Coding::detail::eachFieldOnce(
                  Coding::fields(Coding::field("name", &Sample::name), Coding::field("name", &Sample::legacyStyle))),
              "a key given twice is refused");
// Here the keys differ and the member is the same, which tests the other half of the rule.
static_assert(!Coding::detail::eachFieldOnce(
                  Coding::fields(Coding::field("a", &Sample::style), Coding::field("b", &Sample::style))),
              "a member given twice is refused");

} // namespace

TEST(RecordFields, FieldsAreWrittenInTableOrderUnderTheirKeys) {
    const Value value = Coding::toValue(fullSample());
    // The comparison covers order too: "case" stands third, as in the table, where sorted keys
    // would put it first.
    EXPECT_EQ(value.dictionaryValue()->keys(), (std::vector<std::string>{"name", "count", "case", "seenAt", "enabled",
                                                                         "level", "legacyStyle", "style"}));
    EXPECT_EQ(value["case"], Value(true));
    EXPECT_EQ(Coding::fromValue<Sample>(value).chargingCase, true);
    EXPECT_EQ(Coding::fromJSON<Sample>(Coding::toJSON(fullSample())), fullSample());
}

TEST(RecordFields, AbsentOptionalsAreNotWrittenAndMissingOrNullKeysReadAsAbsent) {
    Sample sample = fullSample();
    sample.count.reset();
    EXPECT_FALSE(Coding::toValue(sample).dictionaryValue()->contains("count"));
    EXPECT_EQ(Coding::fromValue<Sample>(valueWithout("count")).count, std::nullopt);
    EXPECT_EQ(Coding::fromValue<Sample>(valueWith("count", Value())).count, std::nullopt);
    // Absence covers a missing or null key; a value of the wrong type is still an error and does
    // not become an empty optional.
    EXPECT_EQ(decodingError(valueWith("count", "3")).kind(), DecodingError::Kind::typeMismatch);
}

TEST(RecordFields, OtherKeysAreRequired) {
    // count, enabled and style are left out because each has its own rule for a missing key.
    for (const char* key : {"name", "case", "seenAt", "level", "legacyStyle"}) {
        const auto missing = decodingError(valueWithout(key));
        EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound) << key;
        // Null is reported apart from a missing key: valueNotFound here, keyNotFound above.
        EXPECT_EQ(decodingError(valueWith(key, Value())).kind(), DecodingError::Kind::valueNotFound) << key;
    }
    // The first key missing in table order is the one reported.
    Value neither = valueWithout("case");
    // "name" is removed second but stands first in the table, so an error naming it shows that the
    // table sets the order.
    neither.dictionaryValue()->remove("name");
    EXPECT_NE(decodingError(neither).debugDescription().find("\"name\""), std::string::npos);
}

TEST(RecordFields, NotHashableFieldIsCodedButTakesNoPartInEqualityOrHash) {
    Sample later = fullSample();
    later.seenAt.wrappedValue = Date{900};
    EXPECT_EQ(later, fullSample());
    // Values that compare equal must hash alike, so the hash has to skip the date just as equality
    // does.
    EXPECT_EQ(hashOf(later), hashOf(fullSample()));
    EXPECT_EQ(Coding::toValue(later)["seenAt"], Value(Date{900}));
    EXPECT_EQ(Coding::fromValue<Sample>(Coding::toValue(later)).seenAt.wrappedValue, Date{900});
}

TEST(RecordFields, DecodableDefaultFieldTakesItsDefaultWhenMissingOrNull) {
    EXPECT_EQ(Coding::toValue(fullSample())["enabled"], Value(false));
    // The sample was encoded with false, so true can only come from the default.
    EXPECT_TRUE(Coding::fromValue<Sample>(valueWithout("enabled")).enabled.wrappedValue);
    EXPECT_TRUE(Coding::fromValue<Sample>(valueWith("enabled", Value())).enabled.wrappedValue);
    EXPECT_EQ(decodingError(valueWith("enabled", "no")).kind(), DecodingError::Kind::typeMismatch);
}

TEST(RecordFields, MissingAsTakesTheValueOfTheMemberReadBefore) {
    // The encoded style was 2 and legacyStyle is 1, so a result of 1 proves the fallback. A null
    // behaves like a missing key, but a string is refused and does not fall back.
    EXPECT_EQ(Coding::fromValue<Sample>(valueWithout("style")).style, 1);
    EXPECT_EQ(Coding::fromValue<Sample>(valueWith("style", Value())).style, 1);
    EXPECT_EQ(Coding::fromValue<Sample>(Coding::toValue(fullSample())).style, 2);
    EXPECT_EQ(decodingError(valueWith("style", "2")).kind(), DecodingError::Kind::typeMismatch);
}

TEST(RecordFields, HashFollowsEveryHashedField) {
    // Covers each member except seenAt, which takes no part in the hash. count appears twice,
    // since another number and no number must both change the result.
    const std::vector<std::function<void(Sample&)>> changes = {
        [](Sample& s) { s.name = "two"; },      [](Sample& s) { s.count = 4; },
        [](Sample& s) { s.count.reset(); },     [](Sample& s) { s.chargingCase = false; },
        [](Sample& s) { s.enabled = {true}; },  [](Sample& s) { s.level = 0.25; },
        [](Sample& s) { s.legacyStyle = 2; },   [](Sample& s) { s.style = 1; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Starts from a fresh sample each time, so every comparison sees a single change.
        Sample changed = fullSample();
        changes[i](changed);
        EXPECT_NE(changed, fullSample()) << i;
        // Hashes may collide in principle; these fixed values must not, so a new hash function
        // could call for other values here.
        EXPECT_NE(hashOf(changed), hashOf(fullSample())) << i;
    }
}

TEST(RecordFields, ConstructFromFieldsBuildsThroughTheConstructorAndEqualFieldsComparesEveryField) {
    const CodableError error("Domain", 7, "Went wrong", "reason", "anchor", "suggestion", {{"k", "v"}});
    const auto back = Coding::fromJSON<CodableError>(Coding::toJSON(error));
    EXPECT_EQ(back, error);
    EXPECT_STREQ(back.what(), "Went wrong"); // the base error got its description
    // Differs from the original just in one value inside the dictionary; the next line differs
    // just in having no suggestion. Both must be noticed.
    EXPECT_NE(back, CodableError("Domain", 7, "Went wrong", "reason", "anchor", "suggestion", {{"k", "w"}}));
    EXPECT_NE(back, CodableError("Domain", 7, "Went wrong", "reason", "anchor", std::nullopt, {{"k", "v"}}));

    // Keys are read in table order: the first missing one is reported.
    Value value = Coding::toValue(error);
    // "info" is removed first, yet "code" is the key expected in the error, so the order of
    // removal plays no part.
    value.dictionaryValue()->remove("info");
    value.dictionaryValue()->remove("code");
    try {
        (void)Coding::fromValue<CodableError>(value);
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& failure) {
        EXPECT_EQ(failure.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_NE(failure.debugDescription().find("\"code\""), std::string::npos) << failure.what();
    }
}

TEST(FiniteDouble, RefusesNaNAndInfinitiesWhenBuiltAndWhenDecodedWithOneText) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double number;
        const char* text;
    } cases[] = {{std::nan(""), "Expected a finite number but found nan instead."},
                 {inf, "Expected a finite number but found inf instead."},
                 {-inf, "Expected a finite number but found -inf instead."}};
    for (const auto& c : cases) {
        try {
            // The conversion from double is implicit and throws, so the line after it runs only if
            // the number was wrongly accepted.
            const FiniteDouble number = c.number;
            ADD_FAILURE() << "built " << number.value();
        } catch (const NonFiniteNumberError& error) {
            EXPECT_EQ(error.errorDescription(), c.text);
        }
        Sample sample = fullSample();
        EXPECT_THROW(sample.level = c.number, NonFiniteNumberError);
        // A refused assignment leaves the old value in place.
        EXPECT_EQ(sample.level.value(), 0.5);

        // The number goes straight into a Value, since JSON has no way to write NaN or infinity.
        // Decoding reports the same text as building does, but as corrupted data with the path to
        // the field.
        const auto error = decodingError(valueWith("level", c.number));
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), (Coding::CodingPath{"level"}));
        EXPECT_EQ(error.debugDescription(), c.text);
    }
}

TEST(FiniteDouble, ZeroAndNegativeZeroAreEqualAndHashAlike) {
    EXPECT_EQ(FiniteDouble(0.0), FiniteDouble(-0.0));
    // The two zeros have different bit patterns but compare equal, so a hash taken from the raw
    // bits would break the rule that equal values hash alike.
    EXPECT_EQ(std::hash<FiniteDouble>{}(0.0), std::hash<FiniteDouble>{}(-0.0));
    EXPECT_NE(FiniteDouble(0.5), FiniteDouble(-0.5));
    Sample negative = fullSample();
    negative.level = -0.0;
    Sample positive = fullSample();
    positive.level = 0.0;
    // The same must hold for a whole record, whose hash includes the level.
    EXPECT_EQ(hashOf(negative), hashOf(positive));
}
