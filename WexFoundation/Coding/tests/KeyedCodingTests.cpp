#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/UUID.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <variant>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;

using namespace WexFoundation;
using Coding::DecodingError;

namespace {

enum class Mode { off, low, high };
enum class Flavour { sweet, sour };

} // namespace

template <>
struct WexFoundation::EnumTraits<Mode> {
    static constexpr std::string_view typeName = "Mode";
    static constexpr EnumCase<Mode> cases[] = {{Mode::off, 0, "off"}, {Mode::low, 5, "low"}, {Mode::high, 9, "high"}};
};

template <>
struct WexFoundation::EnumTraits<Flavour> {
    static constexpr EnumNameCase<Flavour> cases[] = {{Flavour::sweet, "sweet"}, {Flavour::sour, "sour"}};
};

namespace {

struct Inner {
    std::int64_t count = 0;
    friend bool operator==(const Inner&, const Inner&) = default;
    void encode(Coding::KeyedEncoder& e) const { e.encode("count", count); }
    static Inner decode(Coding::KeyedDecoder& d) { return Inner{d.decode<std::int64_t>("count")}; }
};

// An enumeration with associated values: {"wait": {"_0": n}} or {"stop": {}}.
struct Step {
    struct Wait {
        std::int64_t seconds;
        friend bool operator==(const Wait&, const Wait&) = default;
    };
    struct Stop {
        friend bool operator==(const Stop&, const Stop&) = default;
    };
    std::variant<Wait, Stop> value;
    friend bool operator==(const Step&, const Step&) = default;

    void encode(Coding::KeyedEncoder& e) const {
        if (const auto* wait = std::get_if<Wait>(&value)) {
            e.nestedRecord("wait").encode("_0", wait->seconds);
        } else {
            e.encodeCase("stop");
        }
    }
    static Step decode(Coding::KeyedDecoder& d) {
        Coding::PathNode node;
        const auto found = d.decodeCase({"wait", "stop"}, Coding::OneKeyRule::allKeys, node);
        if (found.name == "stop") return Step{Stop{}};
        return Step{Wait{found.values.decode<std::int64_t>("_0")}};
    }
};

struct Record {
    std::string name;
    std::optional<std::string> nickname;
    std::uint8_t small = 0;
    double level = 0;
    bool flag = false;
    Data bytes;
    Date when;
    Mode mode = Mode::off;
    std::optional<Flavour> flavour;
    std::vector<Inner> inners;
    std::set<std::int64_t> numbers;
    std::map<std::string, std::int64_t> table;
    std::optional<Step> step;
    std::optional<UUID> uuid;
    friend bool operator==(const Record&, const Record&) = default;

    void encode(Coding::KeyedEncoder& e) const {
        e.encode("name", name);
        e.encode("nickname", nickname);
        e.encode("small", small);
        e.encode("level", level);
        e.encode("flag", flag);
        e.encode("bytes", bytes);
        e.encode("when", when);
        e.encode("mode", mode);
        e.encode("flavour", flavour);
        e.encode("inners", inners);
        e.encode("numbers", numbers);
        e.encode("table", table);
        e.encode("step", step);
        e.encode("uuid", uuid);
    }
    static Record decode(Coding::KeyedDecoder& d) {
        return Record{
            .name = d.decode<std::string>("name"),
            .nickname = d.decodeIfPresent<std::string>("nickname"),
            .small = d.decode<std::uint8_t>("small"),
            .level = d.decode<double>("level"),
            .flag = d.decode<bool>("flag"),
            .bytes = d.decode<Data>("bytes"),
            .when = d.decode<Date>("when"),
            .mode = d.decode<Mode>("mode"),
            .flavour = d.decodeIfPresent<Flavour>("flavour"),
            .inners = d.decode<std::vector<Inner>>("inners"),
            .numbers = d.decode<std::set<std::int64_t>>("numbers"),
            .table = d.decode<std::map<std::string, std::int64_t>>("table"),
            .step = d.decodeIfPresent<Step>("step"),
            .uuid = d.decodeIfPresent<UUID>("uuid"),
        };
    }
};

const char* kValidJSON = R"({"name": "a", "small": 200, "level": 0.5, "flag": true, "bytes": "AQI=",
    "when": 10.5, "mode": 5, "flavour": {"sour": {}}, "inners": [{"count": 1}, {"count": 2}],
    "numbers": [3, 1], "table": {"x": 1}, "step": {"wait": {"_0": 30}}, "unknown": [1, 2]})";

Value withMember(const std::string& key, Value value) {
    Value record = ValueJSON::read(kValidJSON);
    record.dictionaryValue()->set(key, std::move(value));
    return record;
}

Value withoutMember(const std::string& key) {
    Value record = ValueJSON::read(kValidJSON);
    record.dictionaryValue()->remove(key);
    return record;
}

} // namespace

TEST(KeyedCoding, DecodesJSONWithDataAsBase64AndDatesAsNumbers) {
    const auto record = Coding::fromJSON<Record>(std::string_view(kValidJSON));
    EXPECT_EQ(record.bytes, (Data{1, 2}));
    EXPECT_EQ(record.when, Date{10.5});
    EXPECT_EQ(record.mode, Mode::low);
    EXPECT_EQ(record.flavour, Flavour::sour);
    EXPECT_EQ(record.numbers, (std::set<std::int64_t>{1, 3}));
    EXPECT_EQ(record.step, (Step{Step::Wait{30}}));
    EXPECT_FALSE(record.nickname.has_value());
}

TEST(KeyedCoding, RoundTripsThroughEveryForm) {
    auto record = Coding::fromJSON<Record>(std::string_view(kValidJSON));
    record.nickname = "nick";
    record.uuid = UUID();
    record.step = Step{Step::Stop{}};
    record.when = Date{10}; // XML property lists keep whole seconds
    EXPECT_EQ(Coding::fromJSON<Record>(Coding::toJSON(record)), record);
    EXPECT_EQ(Coding::fromPropertyList<Record>(Coding::toPropertyList(record, PropertyListFormat::xml)), record);
    EXPECT_EQ(Coding::fromPropertyList<Record>(Coding::toPropertyList(record, PropertyListFormat::binary)), record);
}

TEST(KeyedCoding, AbsentOptionalsWriteNoKey) {
    auto record = Coding::fromJSON<Record>(std::string_view(kValidJSON));
    record.flavour.reset();
    record.step.reset();
    const auto value = Coding::toValue(record);
    EXPECT_EQ(value.dictionaryValue()->keys(), (std::vector<std::string>{"name", "small", "level", "flag", "bytes",
                                                                        "when", "mode", "inners", "numbers", "table"}));
    EXPECT_EQ(value["mode"], Value(5));
    EXPECT_EQ(value["bytes"].dataValue() != nullptr, true);
    // A null reads as absent too.
    EXPECT_FALSE(Coding::fromValue<Record>(withMember("nickname", Value())).nickname.has_value());
}

TEST(KeyedCoding, FailuresCarryTheirKindAndPath) {
    using Kind = DecodingError::Kind;
    const struct {
        const char* name;
        Value value;
        Kind kind;
        Coding::CodingPath path;
        std::string text;
    } cases[] = {
        {"missing required key", withoutMember("flag"), Kind::keyNotFound, {}, "No value associated with key \"flag\"."},
        {"null under required key", withMember("flag", Value()), Kind::valueNotFound, {"flag"}, ""},
        {"text for a boolean", withMember("flag", "yes"), Kind::typeMismatch, {"flag"}, ""},
        {"number for text", withMember("name", 3), Kind::typeMismatch, {"name"}, ""},
        {"fraction for an integer", withMember("small", 1.5), Kind::typeMismatch, {"small"}, ""},
        {"integer out of range", withMember("small", 256), Kind::dataCorrupted, {"small"}, ""},
        {"negative unsigned", withMember("small", -1), Kind::dataCorrupted, {"small"}, ""},
        {"raw value naming no case", withMember("mode", 4), Kind::dataCorrupted, {"mode"},
         "Cannot initialize Mode from invalid value 4"},
        {"bad Base64", withMember("bytes", "***"), Kind::dataCorrupted, {"bytes"}, ""},
        {"nested missing key", withMember("inners", ValueJSON::read(R"([{"count": 1}, {}])")), Kind::keyNotFound,
         {"inners", "Index 1"}, ""},
        {"list where a record is expected", withMember("inners", ValueJSON::read(R"([[1]])")), Kind::typeMismatch,
         {"inners", "Index 0"}, ""},
        {"one-key record with no key", withMember("flavour", Value::Dictionary{}), Kind::typeMismatch, {"flavour"},
         "Invalid number of keys found, expected one."},
        {"one-key record with two keys", withMember("flavour", ValueJSON::read(R"({"sweet": {}, "sour": {}})")),
         Kind::typeMismatch, {"flavour"}, "Invalid number of keys found, expected one."},
        {"one-key record naming no case", withMember("flavour", ValueJSON::read(R"({"bitter": {}})")),
         Kind::typeMismatch, {"flavour"}, "Invalid number of keys found, expected one."},
        {"strict one-key record with an extra key", withMember("step", ValueJSON::read(R"({"stop": {}, "x": 1})")),
         Kind::typeMismatch, {"step"}, "Invalid number of keys found, expected one."},
        {"case value that is not a record", withMember("flavour", ValueJSON::read(R"({"sweet": 1})")),
         Kind::typeMismatch, {"flavour", "sweet"}, ""},
        {"case without its value", withMember("step", ValueJSON::read(R"({"wait": {}})")), Kind::keyNotFound,
         {"step", "wait"}, ""},
        {"bad UUID", withMember("uuid", "nope"), Kind::dataCorrupted, {"uuid"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)Coding::fromValue<Record>(c.value);
            ADD_FAILURE() << "decoded";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(error.codingPath(), c.path);
            if (!c.text.empty()) {
                EXPECT_EQ(error.debugDescription(), c.text);
            }
        }
    }
}

TEST(KeyedCoding, CaseKeysOnlyRecordsIgnoreUnknownKeys) {
    const auto record = Coding::fromValue<Record>(withMember("flavour", ValueJSON::read(R"({"sweet": {"x": 1}, "y": 2})")));
    EXPECT_EQ(record.flavour, Flavour::sweet);
}

TEST(KeyedCoding, WholeRealsReadAsIntegers) {
    EXPECT_EQ(Coding::fromValue<Record>(withMember("small", 60.0)).small, 60);
    EXPECT_EQ(Coding::fromValue<Record>(withMember("level", 1)).level, 1.0);
}
