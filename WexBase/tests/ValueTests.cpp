#include "WexBase/Value.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace WexBase;

TEST(Value, DictionariesAreEqualInAnyKeyOrderButKeepInsertionOrder) {
    const Value::Dictionary forward{{"b", 1}, {"a", Value::Array{"x", 2.5}}, {"c", Value()}};
    const Value::Dictionary backward{{"c", nullptr}, {"a", Value::Array{"x", 2.5}}, {"b", 1}};
    EXPECT_EQ(Value(forward), Value(backward));
    EXPECT_EQ(forward.keys(), (std::vector<std::string>{"b", "a", "c"}));

    // Differing in one nested value, one extra key, or array order makes them differ.
    EXPECT_NE(Value(forward), Value(Value::Dictionary{{"b", 1}, {"a", Value::Array{2.5, "x"}}, {"c", Value()}}));
    EXPECT_NE(Value(forward), Value(Value::Dictionary{{"b", 1}, {"a", Value::Array{"x", 2.5}}}));
}

TEST(Value, KindsNeverCompareEqualAcrossEachOther) {
    const Value values[] = {Value(), Value(false), Value(0), Value(0.0), Value(""), Value(Data{}),
                            Value(Date{0}), Value(Value::Array{}), Value(Value::Dictionary{})};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        for (std::size_t j = 0; j < std::size(values); ++j) {
            EXPECT_EQ(values[i] == values[j], i == j) << values[i] << " vs " << values[j];
        }
    }
}

TEST(Value, DictionaryEditsKeepPositionsAndLookups) {
    Value::Dictionary dictionary{{"one", 1}, {"two", 2}, {"three", 3}};
    dictionary.set("one", "first");
    EXPECT_TRUE(dictionary.remove("two"));
    EXPECT_FALSE(dictionary.remove("two"));
    dictionary["four"] = 4;
    EXPECT_EQ(dictionary.keys(), (std::vector<std::string>{"one", "three", "four"}));
    ASSERT_NE(dictionary.find("three"), nullptr);
    EXPECT_EQ(*dictionary.find("three"), Value(3));
    EXPECT_EQ(*dictionary.find("one"), Value("first"));
    EXPECT_EQ(dictionary.find("two"), nullptr);

    // A duplicate key in a literal keeps the first position and the last value.
    const Value::Dictionary duplicate{{"k", 1}, {"other", 2}, {"k", 3}};
    EXPECT_EQ(duplicate.keys(), (std::vector<std::string>{"k", "other"}));
    EXPECT_EQ(Value(duplicate)["k"], Value(3));
}

TEST(Value, TypedAccessorsReadOtherKindsAsAbsent) {
    const Value text("60");
    EXPECT_FALSE(text.integerValue());
    EXPECT_FALSE(text.numberValue());
    EXPECT_FALSE(text.boolValue());
    EXPECT_EQ(text.arrayValue(), nullptr);
    EXPECT_EQ(*text.stringValue(), "60");

    EXPECT_FALSE(Value(1).boolValue());
    EXPECT_FALSE(Value(true).integerValue());
    EXPECT_FALSE(Value(60).doubleValue());
    EXPECT_EQ(Value(60).numberValue(), 60.0);
    EXPECT_FALSE(Value(60.0).integerValue());
    EXPECT_EQ(Value(60.0).numberValue(), 60.0);
    EXPECT_FALSE(Value(Date{5}).numberValue());

    // Chained lookups through missing keys and wrong kinds end in null.
    const Value record = Value::Dictionary{{"case", Value::Dictionary{{"level", 40}}}, {"list", Value::Array{7}}};
    EXPECT_EQ(record["case"]["level"].integerValue(), 40);
    EXPECT_TRUE(record["case"]["missing"]["deeper"].isNull());
    EXPECT_TRUE(record["list"]["level"].isNull());
    EXPECT_EQ(record["list"][0], Value(7));
    EXPECT_TRUE(record["list"][1].isNull());
}

TEST(Value, IntegersCoverSignedAndLargeUnsignedRanges) {
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    constexpr auto kMaxUnsigned = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(Value(kMin).integerValue(), kMin);
    EXPECT_FALSE(Value(kMin).unsignedValue());
    EXPECT_EQ(Value(kMaxUnsigned).kind(), Value::Kind::integer);
    EXPECT_EQ(Value(kMaxUnsigned).unsignedValue(), kMaxUnsigned);
    EXPECT_FALSE(Value(kMaxUnsigned).integerValue());
    // An unsigned value within the signed range is the same integer as the signed one.
    EXPECT_EQ(Value(std::uint64_t{42}), Value(42));
    EXPECT_EQ(Value(std::uint64_t{42}).integerValue(), 42);
    EXPECT_NE(Value(kMaxUnsigned), Value(-1));
}

TEST(Value, DescriptionIsReadable) {
    const Value value = Value::Dictionary{
        {"name", "A \"quoted\"\nline"}, {"n", -3},   {"r", 60.0},
        {"d", Data{0x0a, 0xff}},        {"t", Date{0.5}}, {"l", Value::Array{true, Value()}}};
    EXPECT_EQ(value.description(), "{\"name\": \"A \\\"quoted\\\"\\nline\", \"n\": -3, \"r\": 60.0, "
                                   "\"d\": <data 2 bytes 0aff>, \"t\": <date 2001-01-01T00:00:00.500Z>, "
                                   "\"l\": [true, null]}");
}

TEST(Value, DescriptionOfADateBeyondTheCalendarGivesItsSeconds) {
    EXPECT_EQ(Value(Date{8.5e307}).description(), "<date 8.5e+307>");
    EXPECT_EQ(Value(Date{-8.5e307}).description(), "<date -8.5e+307>");
}
