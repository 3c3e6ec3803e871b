// The stored forms checked against the libraries that wrote them before our
// own readers and writers: nlohmann-json for JSON (same text byte for byte,
// same acceptance) and libplist for binary property lists (each reads what
// the other writes).

#include "WexBase/Value.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

using namespace WexBase;

namespace {

using OrderedJSON = nlohmann::ordered_json;

// Text with everything a JSON writer must escape or validate: quotes,
// backslashes, slashes, control characters, DEL, multi-byte UTF-8.
std::string randomText(std::mt19937& random) {
    static const std::vector<std::string> pieces = {"a", "Z", "0", " ", "\"", "\\", "/", "\n", "\t", "\b", "\f",
                                                    "\r", "\x01", "\x1f", "\x7f", "é", "日本", "😀", "key", "<&>"};
    std::string text;
    const int length = static_cast<int>(random() % 8);
    for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
    return text;
}

double randomReal(std::mt19937& random) {
    switch (random() % 6) {
    case 0: return static_cast<double>(static_cast<std::int32_t>(random())); // whole
    case 1: return std::ldexp(static_cast<double>(random()), -static_cast<int>(random() % 80));
    case 2: return std::ldexp(static_cast<double>(random()), static_cast<int>(random() % 200));
    case 3: return -std::uniform_real_distribution<double>(0, 1e-5)(random);
    case 4: return std::uniform_real_distribution<double>(-1e17, 1e17)(random);
    default: return std::bit_cast<double>((std::uint64_t{random()} << 32 | random()) & 0x7FEFFFFFFFFFFFFFULL);
    }
}

Value randomTree(std::mt19937& random, int depth) {
    const int kind = static_cast<int>(random() % (depth > 3 ? 6 : 8));
    switch (kind) {
    case 0: return Value();
    case 1: return Value(random() % 2 == 0);
    case 2: return Value(static_cast<std::int64_t>(std::uint64_t{random()} << 32 | random()));
    case 3: return Value(std::uint64_t{random()} << 33 | random());
    case 4: return Value(randomReal(random));
    case 5: return Value(randomText(random));
    case 6: {
        Value::Array array;
        for (int i = static_cast<int>(random() % 5); i > 0; --i) array.push_back(randomTree(random, depth + 1));
        return array;
    }
    default: {
        Value::Dictionary dictionary;
        for (int i = static_cast<int>(random() % 5); i > 0; --i) {
            dictionary.set(randomText(random), randomTree(random, depth + 1));
        }
        return dictionary;
    }
    }
}

// The document nlohmann would have been given for the tree.
OrderedJSON referenceDocument(const Value& value, bool wholeRealsAsIntegers) {
    switch (value.kind()) {
    case Value::Kind::null: return nullptr;
    case Value::Kind::boolean: return *value.boolValue();
    case Value::Kind::integer:
        if (const auto integer = value.integerValue()) return *integer;
        return *value.unsignedValue();
    case Value::Kind::real: {
        const double real = *value.doubleValue();
        if (wholeRealsAsIntegers && real == std::trunc(real) && std::abs(real) < 9223372036854775808.0) {
            return static_cast<std::int64_t>(real);
        }
        return real;
    }
    case Value::Kind::string: return *value.stringValue();
    case Value::Kind::array: {
        OrderedJSON array = OrderedJSON::array();
        for (const auto& element : *value.arrayValue()) array.push_back(referenceDocument(element, wholeRealsAsIntegers));
        return array;
    }
    case Value::Kind::dictionary: {
        OrderedJSON object = OrderedJSON::object();
        for (const auto& entry : *value.dictionaryValue()) {
            object[entry.key] = referenceDocument(entry.value, wholeRealsAsIntegers);
        }
        return object;
    }
    default: return nullptr; // data and dates are not in these trees
    }
}

std::string referenceText(const Value& value, const JSONWriteOptions& options) {
    const bool foundation = options.wholeReals == JSONWriteOptions::WholeReals::asIntegers;
    std::string text = referenceDocument(value, foundation).dump(options.layout == JSONWriteOptions::Layout::pretty ? 2 : -1);
    if (options.slashes == JSONWriteOptions::Slashes::escaped) {
        std::string escaped;
        for (const char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        text = escaped;
    }
    return text;
}

// Our tree for what nlohmann parsed (objects keep their order).
Value fromReference(const OrderedJSON& json) {
    switch (json.type()) {
    case OrderedJSON::value_t::null: return Value();
    case OrderedJSON::value_t::boolean: return json.get<bool>();
    case OrderedJSON::value_t::number_integer: return json.get<std::int64_t>();
    case OrderedJSON::value_t::number_unsigned: return json.get<std::uint64_t>();
    case OrderedJSON::value_t::number_float: return json.get<double>();
    case OrderedJSON::value_t::string: return json.get<std::string>();
    case OrderedJSON::value_t::array: {
        Value::Array array;
        for (const auto& element : json) array.push_back(fromReference(element));
        return array;
    }
    case OrderedJSON::value_t::object: {
        Value::Dictionary dictionary;
        for (const auto& [key, element] : json.items()) dictionary.set(key, fromReference(element));
        return dictionary;
    }
    default: return Value();
    }
}

} // namespace

TEST(ValueJSONOracle, WrittenTextIsWhatNlohmannDumpsForEveryOption) {
    std::mt19937 random(7);
    const JSONWriteOptions optionSets[] = {{}, {JSONWriteOptions::Layout::pretty},
                                           JSONWriteOptions::foundationEncoder(),
                                           JSONWriteOptions::foundationEncoder(JSONWriteOptions::Layout::pretty)};
    for (int round = 0; round < 1500; ++round) {
        const Value tree = randomTree(random, 0);
        for (const auto& options : optionSets) {
            ASSERT_EQ(ValueJSON::write(tree, options), referenceText(tree, options)) << tree;
        }
    }
    // Reals at the edges of nlohmann's formatting (exponent thresholds, zero signs).
    for (const double real : {0.0, -0.0, 1e-5, 1e-4, 1e15, 1e16, 1e17, 123456789012345678.0, 5e-324, 1.7976931348623157e308,
                              0.1, 1.0 / 3, 700000000.5}) {
        EXPECT_EQ(ValueJSON::write(Value(real)), OrderedJSON(real).dump()) << real;
    }
}

TEST(ValueJSONOracle, ReadingAcceptsAndRefusesWhatNlohmannDoes) {
    std::mt19937 random(11);
    std::vector<std::string> texts = {"  {\"a\" : [1, -0, 2.5e3, 1E-2, \"\\u00e9\\ud83d\\ude00\\/\"] }\n", "\xEF\xBB\xBF[1]",
                                      "1e400", "-1e400", "1e-400", "99999999999999999999", "-9223372036854775809",
                                      "\"\\ud800\"", "\"\\udc00x\"", "\"\\ud800\\u0041\"", "01", "-", "1.", ".5", "+1",
                                      "[1,]", "{\"a\":1,}", "\"\t\"", "\"\x7f\"", "\"\xed\xa0\x80\"", "\"\xc0\xaf\"",
                                      "\"\xf4\x90\x80\x80\"", "[true,false,null]", "nul", "[\"a\"\"b\"]", "\"\\x\""};
    // Valid documents with a few bytes damaged or cut.
    for (int round = 0; round < 600; ++round) {
        std::string text = ValueJSON::write(randomTree(random, 0));
        if (!text.empty() && random() % 3 != 0) {
            for (int flips = static_cast<int>(random() % 3) + 1; flips > 0; --flips) {
                text[random() % text.size()] = "{}[]\",:\\ 0-e.tn\x80"[random() % 16];
            }
        }
        if (random() % 4 == 0) text.resize(random() % (text.size() + 1));
        texts.push_back(text);
    }
    // nlohmann stops at a NUL byte as if the input ended there; a NUL is no
    // part of JSON text, so it is refused wherever it stands.
    for (const std::string& text : {std::string("1\0 2", 4), std::string("[1]\0", 4)}) {
        EXPECT_THROW(ValueJSON::read(text), ValueFormatError);
    }
    for (const auto& text : texts) {
        const bool accepted = OrderedJSON::accept(text);
        try {
            const Value ours = ValueJSON::read(text);
            ASSERT_TRUE(accepted) << "accepted what nlohmann refuses: " << text;
            ASSERT_EQ(ours, fromReference(OrderedJSON::parse(text))) << text;
        } catch (const ValueFormatError& error) {
            ASSERT_FALSE(accepted) << "refused what nlohmann accepts: " << text << ": " << error.errorDescription();
        }
    }
}

namespace {

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistDeleter>;

} // namespace

TEST(ValuePropertyListOracle, BinaryListsReadBothWaysWithLibplist) {
    const Value tree = Value::Dictionary{
        {"text", "Grüße 😀 a/b"},  {"ascii", std::string(40, 'x')}, {"negative", -5},
        {"max", std::numeric_limits<std::int64_t>::max()},             {"wide", std::numeric_limits<std::uint64_t>::max()},
        {"real", 0.1},             {"flag", true},                     {"bytes", Data(300, 0xAB)},
        {"date", Date{700000000.25}}, {"list", Value::Array{1, 300, 70000, 5000000000, Value::Dictionary{}}},
    };
    // libplist reads what we write: the XML it makes of it reads back as the tree.
    const Data ours = ValuePropertyList::write(tree, PropertyListFormat::binary);
    plist_t parsed = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(ours.data()), static_cast<std::uint32_t>(ours.size()), &parsed);
    ASSERT_NE(parsed, nullptr);
    const PlistNode node(parsed);
    char* xml = nullptr;
    std::uint32_t xmlLength = 0;
    plist_to_xml(node.get(), &xml, &xmlLength);
    const Data xmlBytes(xml, xml + xmlLength);
    plist_to_xml_free(xml);
    Value expected = tree;
    expected.dictionaryValue()->set("date", Date{700000000}); // XML keeps whole seconds
    EXPECT_EQ(ValuePropertyList::read(xmlBytes), expected);

    // We read what libplist writes (it shares equal objects, which we do not).
    char* binary = nullptr;
    std::uint32_t binaryLength = 0;
    plist_to_bin(node.get(), &binary, &binaryLength);
    const Data theirs(binary, binary + binaryLength);
    plist_to_bin_free(binary);
    EXPECT_EQ(ValuePropertyList::read(theirs), tree);
}

TEST(ValuePropertyListOracle, SharedContainersCannotExpandWithoutBound) {
    // Object n is an array holding object n+1 fifteen times, 40 levels deep:
    // 15^40 values from a few hundred bytes.
    constexpr int kLevels = 40;
    Data bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (int level = 0; level < kLevels; ++level) {
        offsets.push_back(bytes.size());
        bytes.push_back(0xAE); // array of 14
        for (int k = 0; k < 14; ++k) bytes.push_back(static_cast<std::uint8_t>(level + 1));
    }
    offsets.push_back(bytes.size());
    bytes.push_back(0x09); // true
    const std::uint64_t table = bytes.size();
    for (const auto offset : offsets) {
        bytes.push_back(static_cast<std::uint8_t>(offset >> 8));
        bytes.push_back(static_cast<std::uint8_t>(offset));
    }
    bytes.insert(bytes.end(), 6, 0);
    bytes.push_back(2); // offset width
    bytes.push_back(1); // reference width
    for (const std::uint64_t field : {std::uint64_t{offsets.size()}, std::uint64_t{0}, table}) {
        for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<std::uint8_t>(field >> (8 * i)));
    }
    try {
        ValuePropertyList::read(bytes);
        FAIL() << "read an exponentially shared list";
    } catch (const ValueFormatError& error) {
        EXPECT_NE(error.errorDescription().find("expand"), std::string::npos) << error.errorDescription();
    }
}
