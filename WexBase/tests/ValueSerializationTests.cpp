#include "WexBase/Value.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

using namespace WexBase;

namespace {

constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kUInt64Max = std::numeric_limits<std::uint64_t>::max();

// Every kind, with keys out of alphabetical order, integers at the edges,
// unicode text (outside the BMP too) and nesting. Dates hold whole seconds
// so that the XML form, which keeps only those, round-trips them too.
Value richTree() {
    return Value::Dictionary{
        {"zeta", "Grüße, 日本, 😀 and a/slash"},
        {"negative", -5},
        {"int64Min", kInt64Min},
        {"int64Max", kInt64Max},
        {"uint64Max", kUInt64Max},
        {"aboveInt64", std::uint64_t{9223372036854775808ULL}},
        {"real", 0.1},
        {"wholeReal", 60.0},
        {"flag", true},
        {"off", false},
        {"bytes", Data{0x00, 0x01, 0x7f, 0xff}},
        {"emptyBytes", Data{}},
        {"date", Date{700000000}},
        {"before2001", Date{-86400 * 365}},
        {"list", Value::Array{1, "two", Value::Array{}, Value::Dictionary{}, Value::Array{Value::Array{3}}}},
        {"nested", Value::Dictionary{{"b", 1}, {"a", Value::Array{false, Date{1}}}}},
        {"", "empty key"},
    };
}

// The keys of every dictionary in the tree, depth first, so that key order
// can be compared (equality ignores it).
void collectKeys(const Value& value, std::vector<std::string>& keys) {
    if (const auto* dictionary = value.dictionaryValue()) {
        for (const auto& entry : *dictionary) {
            keys.push_back(entry.key);
            collectKeys(entry.value, keys);
        }
    } else if (const auto* array = value.arrayValue()) {
        for (const auto& element : *array) collectKeys(element, keys);
    }
}

std::vector<std::string> keyOrder(const Value& value) {
    std::vector<std::string> keys;
    collectKeys(value, keys);
    return keys;
}

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

} // namespace

TEST(ValuePropertyList, RichTreeRoundTripsInBothFormatsKeepingKeyOrder) {
    const Value tree = richTree();
    for (const auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
        const Data bytes = ValuePropertyList::write(tree, format);
        const Value back = ValuePropertyList::read(bytes);
        EXPECT_EQ(back, tree) << "format " << static_cast<int>(format) << ": " << back;
        EXPECT_EQ(keyOrder(back), keyOrder(tree));
    }
    const Data binary = ValuePropertyList::write(tree, PropertyListFormat::binary);
    EXPECT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");
}

TEST(ValuePropertyList, IntegersKeepSignAndWidthInTheXMLText) {
    const Value integers = Value::Array{-5, kInt64Min, kUInt64Max};
    const Data xml = ValuePropertyList::write(integers, PropertyListFormat::xml);
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find("<integer>-5</integer>"), std::string::npos) << text;
    EXPECT_NE(text.find("<integer>-9223372036854775808</integer>"), std::string::npos) << text;
    EXPECT_NE(text.find("<integer>18446744073709551615</integer>"), std::string::npos) << text;
}

TEST(ValuePropertyList, BinaryDatesKeepMicrosecondsEitherSideOf2001) {
    for (const double seconds : {0.25, 700000000.5, -0.75 - 3600, -1.5, 123.000001}) {
        const Value date = Date{seconds};
        const Value back = ValuePropertyList::read(ValuePropertyList::write(date, PropertyListFormat::binary));
        ASSERT_TRUE(back.dateValue()) << back;
        EXPECT_NEAR(back.dateValue()->secondsSinceReferenceDate, seconds, 1e-6) << seconds;
    }
}

TEST(ValuePropertyList, ValuesTheFormatCannotHoldAreRefused) {
    const Value cases[] = {
        Value(),
        Value::Array{1, Value()},
        Value(std::string("nul\0inside", 10)),
        Value("\xff\xfe not UTF-8"),
        Value::Dictionary{{"\xc0\x80", 1}},
        Date{1e10},
        Date{std::nan("")},
    };
    for (const auto& value : cases) {
        for (const auto format : {PropertyListFormat::binary, PropertyListFormat::xml}) {
            EXPECT_THROW(ValuePropertyList::write(value, format), ValueFormatError) << value;
        }
    }
}

TEST(ValuePropertyList, MalformedInputThrowsAndNeverCrashes) {
    const std::string refused[] = {
        "",
        "bplist00",
        "bplist00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff",
        "hello",
        "<plist><array><string>x</string>",
        "{\"json\": true}",
    };
    for (const auto& input : refused) {
        EXPECT_THROW(ValuePropertyList::read(bytesOf(input)), ValueFormatError) << input.substr(0, 40);
    }

    // Input that would end the process inside libplist 2.2: an array that
    // holds itself, a key with a NUL character, nesting far beyond the limit.
    const Data holdsItself{'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08, 0, 0, 0, 0, 0, 0, 1, 1,
                           0,   0,   0,   0,   0,   0,   0,   1,   0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0,
                           0,   0,   0,   0,   0,   10};
    Data nulKey = ValuePropertyList::write(Value::Dictionary{{"ab", 1}}, PropertyListFormat::binary);
    const std::string key = "Rab"; // an ASCII text object of two characters
    const auto at = std::search(nulKey.begin(), nulKey.end(), key.begin(), key.end());
    ASSERT_NE(at, nulKey.end());
    *(at + 2) = 0;
    Value deep = 1;
    for (int level = 0; level < 2000; ++level) {
        Value::Array wrapper;
        wrapper.push_back(std::move(deep));
        deep = std::move(wrapper);
    }
    const Data deepBinary = ValuePropertyList::write(deep, PropertyListFormat::binary);
    const Data deepXML = ValuePropertyList::write(deep, PropertyListFormat::xml);
    for (const Data& input : std::vector<Data>{holdsItself, nulKey, deepBinary, deepXML}) {
        EXPECT_THROW(ValuePropertyList::read(input), ValueFormatError);
    }

    // Every truncation of a binary list is refused (its trailer is at the end).
    const Data binary = ValuePropertyList::write(richTree(), PropertyListFormat::binary);
    for (std::size_t length = 0; length < binary.size(); ++length) {
        EXPECT_THROW(ValuePropertyList::read(Data(binary.begin(), binary.begin() + length)), ValueFormatError)
            << length;
    }

    // Truncated XML and randomly damaged binary lists either read as some
    // value or throw the format error; nothing else escapes.
    const Data xml = ValuePropertyList::write(richTree(), PropertyListFormat::xml);
    std::mt19937 random(20240601);
    std::vector<Data> damaged;
    for (std::size_t length = 1; length < xml.size(); length += 7) damaged.emplace_back(xml.begin(), xml.begin() + length);
    for (int round = 0; round < 2000; ++round) {
        Data copy = binary;
        for (int flips = 0; flips < 3; ++flips) {
            copy[8 + random() % (copy.size() - 8)] = static_cast<std::uint8_t>(random());
        }
        damaged.push_back(std::move(copy));
    }
    for (const auto& input : damaged) {
        try {
            ValuePropertyList::read(input);
        } catch (const ValueFormatError&) {
        }
    }
}

TEST(ValueJSON, TreeWithoutDataOrDatesRoundTripsKeepingKeyOrder) {
    Value tree = richTree();
    for (const char* key : {"bytes", "emptyBytes", "date", "before2001", "nested"}) tree.dictionaryValue()->remove(key);
    for (const auto& options : {JSONWriteOptions{}, JSONWriteOptions{JSONWriteOptions::Layout::pretty}}) {
        const Value back = ValueJSON::read(ValueJSON::write(tree, options));
        EXPECT_EQ(back, tree) << back;
        EXPECT_EQ(keyOrder(back), keyOrder(tree));
    }
}

TEST(ValueJSON, DataAndDatesTakeTheirPinnedStoredForms) {
    const Value record = Value::Dictionary{{"bytes", Data{0x00, 0x01, 0x02, 0xff}}, {"at", Date{700000000.5}}};
    const std::string text = ValueJSON::write(record);
    EXPECT_EQ(text, R"({"bytes":"AAEC/w==","at":700000000.5})");
    // Reading gives text and a number; the coding layer interprets them.
    EXPECT_EQ(ValueJSON::read(text), (Value::Dictionary{{"bytes", "AAEC/w=="}, {"at", 700000000.5}}));
}

TEST(ValueJSON, SlashesAndWholeRealsFollowTheChosenEncoder) {
    const Value record = Value::Dictionary{{"url", "https://x/y"}, {"interval", 60.0}, {"ratio", 0.5}, {"n", 60}};
    EXPECT_EQ(ValueJSON::write(record), R"({"url":"https://x/y","interval":60.0,"ratio":0.5,"n":60})");
    EXPECT_EQ(ValueJSON::write(record, JSONWriteOptions::foundationEncoder()),
              R"({"url":"https:\/\/x\/y","interval":60,"ratio":0.5,"n":60})");
    // The escaped form reads back as the same text.
    EXPECT_EQ(ValueJSON::read(ValueJSON::write(record, JSONWriteOptions::foundationEncoder()))["url"],
              Value("https://x/y"));
}

TEST(ValueJSON, NumbersReadAsIntegersOnlyWithoutFractionOrExponent) {
    const Value numbers = ValueJSON::read("[60, 60.0, 1e2, -7, 18446744073709551615, 18446744073709551616]");
    EXPECT_EQ(numbers, (Value::Array{60, 60.0, 100.0, -7, kUInt64Max, 18446744073709551616.0}));
}

TEST(ValueJSON, UnwritableValuesThrow) {
    for (const Value& value : {Value(std::nan("")), Value(INFINITY), Value(Date{-INFINITY}), Value("\xff")}) {
        EXPECT_THROW(ValueJSON::write(value), ValueFormatError) << value;
    }
}

TEST(ValueJSON, MalformedInputThrowsWithAClearMessage) {
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    const std::string cases[] = {"", "{", "[1,", R"({"a" 1})", "tru", "1 2", "[1]]", "{\"a\":}", "\"\xff\"",
                                 "nan", "\"unterminated", "/* comment */ 1", deep};
    for (const auto& input : cases) {
        try {
            ValueJSON::read(input);
            ADD_FAILURE() << "accepted " << input.substr(0, 40);
        } catch (const ValueFormatError& error) {
            EXPECT_EQ(error.errorDescription().rfind("The JSON text could not be read: ", 0), 0u)
                << error.errorDescription();
        }
    }
    try {
        ValueJSON::read(deep);
    } catch (const ValueFormatError& error) {
        EXPECT_NE(error.errorDescription().find("nesting deeper than 512"), std::string::npos);
    }
    // Nesting up to the limit is fine.
    EXPECT_NO_THROW(ValueJSON::read(std::string(512, '[') + std::string(512, ']')));
}

// Dates written and read again keep their value exactly: the binary form
// stores the seconds as a double, so nothing drifts over repeated cycles.
TEST(ValuePropertyList, BinaryDatesStayTheSameOverRepeatedWriteAndRead) {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> seconds(-2.0e9, 2.0e9);
    for (int i = 0; i < 2000; ++i) {
        const Date original{seconds(random)};
        Value value = original;
        value = ValuePropertyList::read(ValuePropertyList::write(value, PropertyListFormat::binary));
        const Value first = value;
        EXPECT_NEAR(first.dateValue()->secondsSinceReferenceDate, original.secondsSinceReferenceDate, 0.5e-6);
        for (int cycle = 1; cycle < 50; ++cycle) {
            value = ValuePropertyList::read(ValuePropertyList::write(value, PropertyListFormat::binary));
        }
        ASSERT_EQ(value, first) << "date " << original.secondsSinceReferenceDate;
    }
}

TEST(ValuePropertyList, BinaryObjectsTheTreeHasNoPlaceForAreRefusedClearly) {
    // A one-object list: header, the object, a one-entry offset table, trailer.
    const auto listOf = [](const Data& object) {
        Data bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        bytes.insert(bytes.end(), object.begin(), object.end());
        const auto table = static_cast<std::uint8_t>(bytes.size());
        bytes.push_back(8);
        bytes.insert(bytes.end(), 6, 0);
        bytes.insert(bytes.end(), {1, 1});
        for (const std::uint8_t last : {std::uint8_t{1}, std::uint8_t{0}, table}) {
            bytes.insert(bytes.end(), 7, 0);
            bytes.push_back(last);
        }
        return bytes;
    };
    EXPECT_EQ(ValuePropertyList::read(listOf({0x10, 0x2A})), Value(42));
    const std::pair<Data, const char*> cases[] = {
        {{0x80, 0x01}, "UID"},
        {{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "beyond 64 bits"},
        {{0x61, 0xDC, 0x00}, "unpaired surrogate"},
        {{0x52, 'a', 0}, "NUL"},
        {{0x51, 0xE9}, "above 0x7F"},
        {{0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "past the data"},
        {{0x70}, "unknown type"},
    };
    for (const auto& [object, expected] : cases) {
        try {
            ValuePropertyList::read(listOf(object));
            ADD_FAILURE() << "accepted a list refusing with " << expected;
        } catch (const ValueFormatError& error) {
            EXPECT_NE(error.errorDescription().find(expected), std::string::npos) << error.errorDescription();
        }
    }
}
