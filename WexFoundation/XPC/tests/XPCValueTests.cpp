/*
 * Checks the conversions between plain values and XPC objects in both directions. The first tests
 * cover the typed readers one rule at a time: own type only, integers read as booleans,
 * whole-second dates, the mapping of tree kinds, and typed arrays. The later tables write a value
 * under the lossy and the exact rules, compare the XPC form, and read that form back, so a change
 * to either rule set shows up beside the other.
 */
#include "WexFoundation/XPC/XPCValue.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace WexFoundation;

namespace {

// Dereferenced while the program starts, so the text must be a valid UUID.
const UUID kUUID = *UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// One object of every XPC type.
std::vector<XPCObject> everyType() {
    // A type missing from this list would go untested by expectOnlyType, so a new XPC type needs
    // an entry here.
    return {XPCObject::null(),          XPCObject::boolean(true),      XPCObject::int64(-2),
            XPCObject::uint64(7),       XPCObject::double_(0.5),       XPCObject::string("x"),
            XPCObject::data({1}),       XPCObject::date(Date{3}),      XPCObject::uuid(kUUID),
            XPCObject::array(),         XPCObject::dictionary(),       XPCObject::endpoint({":1.1", "/x"})};
}

template <class T>
void expectOnlyType(XPCType type) {
    for (const auto& object : everyType()) {
        // Compares presence, not contents: a reader must give a value exactly when the object has
        // its type, so one call covers both the accepted type and the eleven refused ones.
        EXPECT_EQ(XPCValue<T>::fromXPC(object).has_value(), object.type() == type)
            << platform::xpc::typeName(type) << " reader, " << object.debugDescription();
    }
}

} // namespace

// Each reader answers for its own type only: a value of another type is
// absent, not 0, false or empty.
TEST(XPCValue, ReadersAnswerOnlyForTheirOwnType) {
    // bool is left out because its reader also accepts integers; the next test covers it.
    expectOnlyType<std::string>(XPCType::string);
    expectOnlyType<std::int64_t>(XPCType::int64);
    expectOnlyType<std::uint64_t>(XPCType::uint64);
    expectOnlyType<double>(XPCType::double_);
    expectOnlyType<Data>(XPCType::data);
    expectOnlyType<Date>(XPCType::date);
    expectOnlyType<UUID>(XPCType::uuid);
    expectOnlyType<Value::Array>(XPCType::array);
    expectOnlyType<Value::Dictionary>(XPCType::dictionary);
    // An empty text or empty data is a value that is present, and must not be confused with an
    // absent one.
    EXPECT_EQ(XPCValue<std::string>::fromXPC(XPCObject::string("")), "");
    EXPECT_EQ(XPCValue<Data>::fromXPC(XPCObject::data({})), Data{});
}

TEST(XPCValue, BooleansAndPlatformIntegersAlsoReadIntegers) {
    const struct {
        XPCObject object;
        std::optional<bool> boolean;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {XPCObject::boolean(true), true, std::nullopt},
        {XPCObject::uint64(0), false, 0},
        {XPCObject::uint64(5), true, 5},
        {XPCObject::uint64(std::numeric_limits<std::uint64_t>::max()), true, std::nullopt},
        {XPCObject::int64(0), false, 0},
        {XPCObject::int64(-1), false, -1},
        {XPCObject::int64(1), true, 1},
        {XPCObject::string("1"), std::nullopt, std::nullopt},
        {XPCObject::double_(1), std::nullopt, std::nullopt},
    };
    // The table sets the two lenient readers side by side. The largest uint64 is true as a boolean
    // but has no int64 form, -1 is false but a valid integer, and a boolean object does not read
    // as an integer.
    for (const auto& c : cases) {
        EXPECT_EQ(XPCValue<bool>::fromXPC(c.object), c.boolean) << c.object.debugDescription();
        EXPECT_EQ(xpcPlatformIntegerFromXPC(c.object), c.integer) << c.object.debugDescription();
    }
}

TEST(XPCValue, DatesTravelAsWholeSecondsTruncatedTowardZero) {
    EXPECT_EQ(XPCValue<Date>::toXPC(Date{1.9}).dateValue(), Date{1});
    EXPECT_EQ(XPCValue<Date>::fromXPC(XPCValue<Date>::toXPC(Date{1.9})), Date{1});
    // Truncation goes toward zero, so -1.9 gives -1 where rounding down would give -2.
    EXPECT_EQ(XPCValue<Date>::toXPC(Date{-1.9}).dateValue(), Date{-1});
    // The object is made directly, without toXPC, so that the fraction reaches the reader and its
    // own truncation is tested.
    EXPECT_EQ(XPCValue<Date>::fromXPC(XPCObject::date(Date{2.7})), Date{2});
}

TEST(XPCValue, TreeValuesMapToTheirXPCTypes) {
    const struct {
        Value value;
        XPCObject object;
    } cases[] = {
        {true, XPCObject::boolean(true)},
        {-5, XPCObject::int64(-5)},
        {std::numeric_limits<std::uint64_t>::max(), XPCObject::uint64(std::numeric_limits<std::uint64_t>::max())},
        {0.25, XPCObject::double_(0.25)},
        {"text", XPCObject::string("text")},
        {Data{1, 2}, XPCObject::data({1, 2})},
        {Date{10}, XPCObject::date(Date{10})},
        {Value::Array{}, XPCObject::array()},
        {Value::Dictionary{}, XPCObject::dictionary()},
    };
    // These values survive the lossy rules unchanged, which is why one pair serves both
    // directions. Dates with fractions and nulls do not, and have their own cases.
    for (const auto& c : cases) {
        EXPECT_EQ(XPCValue<Value>::toXPC(c.value), c.object) << c.value.description();
        EXPECT_EQ(XPCValue<Value>::fromXPC(c.object), c.value) << c.value.description();
    }
    // A uuid is a one-way case: it reads as text, and that text would be written back as a string.
    EXPECT_EQ(XPCValue<Value>::fromXPC(XPCObject::uuid(kUUID)), Value(kUUID.uuidString()));
    EXPECT_EQ(XPCValue<Value>::fromXPC(XPCObject::null()), std::nullopt);
    EXPECT_EQ(XPCValue<Value>::fromXPC(XPCObject::endpoint({":1.1", "/x"})), std::nullopt);
}

TEST(XPCValue, DictionariesKeepWhatTravelsAndLeaveOutTheRest) {
    // Empty collections stay; a null is outside what travels and is left out.
    const Value::Dictionary dictionary{
        {"emptyArray", Value::Array{}},
        {"emptyDictionary", Value::Dictionary{}},
        {"mixed", Value::Array{"a", true, nullptr}},
        {"nested", Value::Dictionary{{"level", 3}}},
        {"none", nullptr},
    };
    const auto object = XPCValue<Value::Dictionary>::toXPC(dictionary);
    // Stops the test here if the key is missing, since the next line dereferences the result.
    ASSERT_NE(object.find("emptyArray"), nullptr);
    EXPECT_EQ(*object.find("emptyArray"), XPCObject::array());
    EXPECT_EQ(*object.find("emptyDictionary"), XPCObject::dictionary());
    // "mixed" holds three elements, and its null is dropped on writing, which leaves two.
    EXPECT_EQ(object.find("mixed")->arrayElements()->size(), 2u);
    EXPECT_EQ(object.find("none"), nullptr);
    // Starts from the original and removes just what the rules drop, so anything else that goes
    // missing fails the comparison.
    auto expected = dictionary;
    expected.remove("none");
    expected.set("mixed", Value::Array{"a", true});
    EXPECT_EQ(XPCValue<Value::Dictionary>::fromXPC(object), expected);

    // An array of arrays loses its inner arrays; an array of texts reads in full.
    const auto received = XPCObject::dictionary({
        {"matrix", XPCObject::array({XPCObject::array({XPCObject::int64(1)}), XPCObject::int64(2)})},
        {"names", XPCObject::array({XPCObject::string("a"), XPCObject::string("b")})},
        {"endpoint", XPCObject::endpoint({":1.1", "/x"})},
    });
    const auto read = XPCValue<Value::Dictionary>::fromXPC(received);
    ASSERT_TRUE(read);
    // From [[1], 2] only the 2 remains, and the key "endpoint" disappears with its value. The
    // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(*read, (Value::Dictionary{{"matrix", Value::Array{2}}, {"names", Value::Array{"a", "b"}}}));
}

TEST(XPCValue, TypedArraysKeepTheirOwnElementType) {
    const auto mixed = XPCObject::array(
        {XPCObject::string("a"), XPCObject::int64(1), XPCObject::string("b"), XPCObject::uint64(1), XPCObject::boolean(true)});
    EXPECT_EQ(XPCValue<std::vector<std::string>>::fromXPC(mixed), (std::vector<std::string>{"a", "b"}));
    // uint64 1 is left out although the bool reader would accept it alone: the array reader
    // compares XPC types before it calls the element's reader.
    EXPECT_EQ(XPCValue<std::vector<bool>>::fromXPC(mixed), std::vector<bool>{true});
    EXPECT_EQ(XPCValue<std::vector<std::int64_t>>::fromXPC(mixed), std::vector<std::int64_t>{1});
    // A lone string is not treated as an array of one element.
    EXPECT_EQ(XPCValue<std::vector<std::string>>::fromXPC(XPCObject::string("a")), std::nullopt);
    EXPECT_EQ(XPCValue<std::vector<UUID>>::toXPC({kUUID}), XPCObject::array({XPCObject::uuid(kUUID)}));
}

// The two rule sets side by side: each value written, its XPC form, and what
// reading that form gives back (the moving reader reads as the copying one).
TEST(XPCValue, EachFidelityWritesAndReadsTheTreeByItsRules) {
    using enum XPCValueFidelity;
    // 0.125 is a power of two, so a double holds this date exactly and the comparisons need no
    // tolerance.
    const Date fractional{787654321.125};
    // The length is given because the constructor for C strings would stop at the NUL and leave
    // just "k".
    const std::string keyWithNUL("k\0x", 3);
    const struct {
        const char* name;
        Value value;
        XPCObject lossy;
        std::optional<Value> lossyRead;
        XPCObject exact;
    } cases[] = {
        {"fractional date", fractional, XPCObject::date(Date{787654321}), Date{787654321}, XPCObject::date(fractional)},
        {"date before 2001", Date{-1.5}, XPCObject::date(Date{-1}), Date{-1}, XPCObject::date(Date{-1.5})},
        {"null", nullptr, XPCObject::null(), std::nullopt, XPCObject::null()},
        {"null entry", Value::Dictionary{{"a", 1}, {"none", nullptr}},
         XPCObject::dictionary({{"a", XPCObject::int64(1)}}), Value::Dictionary{{"a", 1}},
         XPCObject::dictionary({{"a", XPCObject::int64(1)}, {"none", XPCObject::null()}})},
        {"array with null and array", Value::Array{"a", nullptr, Value::Array{1}},
         XPCObject::array({XPCObject::string("a"), XPCObject::array({XPCObject::int64(1)})}), Value::Array{"a"},
         XPCObject::array({XPCObject::string("a"), XPCObject::null(), XPCObject::array({XPCObject::int64(1)})})},
        {"key with NUL", Value::Dictionary{{keyWithNUL, 1}}, XPCObject::dictionary({{"k", XPCObject::int64(1)}}),
         Value::Dictionary{{"k", 1}}, XPCObject::dictionary({{keyWithNUL, XPCObject::int64(1)}})},
        {"unsigned above the signed range", std::numeric_limits<std::uint64_t>::max(),
         XPCObject::uint64(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max(),
         XPCObject::uint64(std::numeric_limits<std::uint64_t>::max())},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueToXPC(c.value, lossy), c.lossy) << c.name;
        // Lossy reading is compared with its own expected result, since the original cannot always
        // be recovered: ["a", null, [1]] comes back as ["a"]. The exact read below must return the
        // original value.
        EXPECT_EQ(valueFromXPC(c.lossy, lossy), c.lossyRead) << c.name;
        EXPECT_EQ(valueToXPC(c.value, exact), c.exact) << c.name;
        EXPECT_EQ(valueFromXPC(c.exact, exact), c.value) << c.name;
        // The copy is a temporary, so the moving overload is chosen and the table's own object
        // keeps its contents.
        EXPECT_EQ(valueFromXPC(XPCObject(c.exact), exact), c.value) << c.name;
    }

    // Values from outside that the tree has no kind for: the lossy rules read
    // a uuid as text and leave an endpoint out; the exact ones read nothing.
    const struct {
        const char* name;
        XPCObject object;
        std::optional<Value> lossyRead;
    } foreign[] = {
        {"uuid entry", XPCObject::dictionary({{"id", XPCObject::uuid(kUUID)}, {"n", XPCObject::int64(1)}}),
         Value::Dictionary{{"id", kUUID.uuidString()}, {"n", 1}}},
        {"endpoint element", XPCObject::array({XPCObject::endpoint({":1.1", "/x"}), XPCObject::boolean(true)}),
         Value::Array{true}},
        {"endpoint deep inside", XPCObject::dictionary({{"d", XPCObject::dictionary({{"e", XPCObject::endpoint({":1.1", "/x"})}})}}),
         Value::Dictionary{{"d", Value::Dictionary{}}}},
    };
    for (const auto& c : foreign) {
        EXPECT_EQ(valueFromXPC(c.object, lossy), c.lossyRead) << c.name;
        // A single foreign value fails the exact read at any depth. In "endpoint deep inside" the
        // failure of "e" fails "d" and then the outer dictionary, where the lossy read keeps "d"
        // as an empty dictionary.
        EXPECT_EQ(valueFromXPC(c.object, exact), std::nullopt) << c.name;
        // For the array case this is nullopt already because the object is not a dictionary; for
        // the others it is the foreign value inside that fails the read.
        EXPECT_EQ(dictionaryFromXPC(XPCObject(c.object), exact), std::nullopt) << c.name;
    }
}
