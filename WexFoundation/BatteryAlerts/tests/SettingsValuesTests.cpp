/*
 * Covers how settings values, keys and scopes behave when stored, compared and described. Each
 * value type is turned into a stored object and read back, and objects of the wrong kind are
 * offered to check that they read as nothing. Native types and collections of them stay plain,
 * while other collections travel as one binary property list inside data. Keys and scopes are
 * checked for equality and hashing together, since both are used in hashed sets.
 */
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"
#include "WexFoundation/Settings/SettingsScope.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using WexBase::PropertyListFormat;
using WexBase::ValuePropertyList;

using namespace WexFoundation;

namespace {

// Gives the object that would be put in storage, or nothing when there is nothing to store, as for
// an empty optional.
template <class T>
std::optional<Value> stored(const T& value) {
    return SettingsKeyValue<T>::representation(value);
}

// T cannot be deduced from the argument, so callers name it. That lets a test ask for a type that
// does not fit the object.
template <class T>
std::optional<T> read(const Value& object) {
    return SettingsKeyValue<T>::read(object);
}

Data plist(const Value& value) { return ValuePropertyList::write(value, PropertyListFormat::binary); }

} // namespace

TEST(SettingsKeyValue, SimpleTypesStoreThemselvesAndReadOtherKindsAsNothing) {
    EXPECT_EQ(stored(true), Value(true));
    EXPECT_EQ(stored(std::int64_t{-5}), Value(-5));
    EXPECT_EQ(stored(2.5), Value(2.5));
    EXPECT_EQ(stored(std::string("text")), Value("text"));
    EXPECT_EQ(stored(Data{1, 2}), Value(Data{1, 2}));
    EXPECT_EQ(stored(Date{100}), Value(Date{100}));

    EXPECT_EQ(read<bool>(Value(false)), false);
    EXPECT_EQ(read<bool>(Value("true")), std::nullopt);
    // The number 1 is not taken for true, nor 2.0 for the whole number 2. The one widening allowed
    // here is from a whole number to a double.
    EXPECT_EQ(read<bool>(Value(1)), std::nullopt);
    EXPECT_EQ(read<std::int64_t>(Value(2.0)), std::nullopt);
    EXPECT_EQ(read<double>(Value(2)), 2.0); // a whole number written by another writer
    EXPECT_EQ(read<std::string>(Value(Data{})), std::nullopt);
    EXPECT_EQ(read<Data>(Value("x")), std::nullopt);
    EXPECT_EQ(read<Date>(Value(5.0)), std::nullopt);
}

TEST(SettingsKeyValue, CollectionsOfNativeTypesArePlainAndOthersOneBinaryPropertyList) {
    const std::vector<std::string> texts{"a", "b"};
    EXPECT_EQ(stored(texts), Value(Value::Array{"a", "b"}));
    EXPECT_EQ(read<std::vector<std::string>>(*stored(texts)), texts);

    const std::map<std::string, std::string> names{{"id1", "Kitchen"}};
    EXPECT_EQ(stored(names), Value(Value::Dictionary{{"id1", "Kitchen"}}));
    // decltype of a const variable is itself const, and the reader is wanted for the plain type.
    EXPECT_EQ(read<std::remove_const_t<decltype(names)>>(*stored(names)), names);

    const std::vector<AlertSound> sounds{AlertSound("Glass", "Glass", true, false, std::nullopt)};
    const auto soundsStored = stored(sounds);
    // Checks both that something was stored and that it is data, because the next line
    // dereferences it.
    ASSERT_TRUE(soundsStored && soundsStored->dataValue());
    // The sound's empty last field has no key in the record, so absent optionals are left out
    // rather than written as a placeholder.
    EXPECT_EQ(ValuePropertyList::read(*soundsStored->dataValue()),
              Value(Value::Array{Value::Dictionary{{"id", "Glass"}, {"name", "Glass"}, {"isSystemSound", true},
                                                   {"isEasterEgg", false}}}));
    EXPECT_EQ(read<std::remove_const_t<decltype(sounds)>>(*soundsStored), sounds);

    // The keys here are UUIDs, not text, so the map cannot be a plain dictionary and is stored as
    // data.
    const std::map<UUID, UUID> cases{{UUID(), UUID()}};
    const auto casesStored = stored(cases);
    ASSERT_TRUE(casesStored && casesStored->dataValue());
    EXPECT_EQ(read<std::remove_const_t<decltype(cases)>>(*casesStored), cases);

    // Data holding a property list of a native array reads back as the array.
    EXPECT_EQ(read<std::vector<std::string>>(Value(plist(Value::Array{"x"}))), (std::vector<std::string>{"x"}));
    // An array with one element of another kind is not an array of texts.
    EXPECT_EQ(read<std::vector<std::string>>(Value(Value::Array{"x", 1})), std::nullopt);
}

TEST(SettingsKeyValue, CorruptDataUnderACollectionReadsAsNothingWithOneFault) {
    // Two reads follow but just one of them may log: broken data is worth a report, while an
    // object of another kind is treated as simply not this setting.
    LogRecorder log("SettingsKeyValue");
    EXPECT_EQ(read<std::vector<AlertSound>>(Value(Data{'n', 'o'})), std::nullopt);
    EXPECT_EQ(read<std::vector<AlertSound>>(Value("not data")), std::nullopt); // another kind: silent
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to decode value from settings data: ", 0), 0u) << lines[0];
}

TEST(SettingsKeyValue, OptionalsStoreNothingWhenEmptyAndNeverReadAsEmpty) {
    EXPECT_EQ(stored(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(stored(std::optional<std::string>("x")), Value("x"));
    // The result is an optional inside an optional. The outer one tells whether a value was read,
    // the inner one is the value itself.
    EXPECT_EQ(read<std::optional<std::string>>(Value("x")), std::optional<std::string>("x"));
    // A number under an optional text is no value, not an empty optional.
    EXPECT_EQ(read<std::optional<std::string>>(Value(3)), std::nullopt);
}

// Sorted keys and no spaces make the text depend on the value alone, not on the order in which
// fields are declared or encoded. Here "isEasterEgg" comes before "isSystemSound" for that reason.
TEST(SettingsKeyValue, SignedDescriptionsAreBooleanWordsOrSortedCompactJSON) {
    EXPECT_EQ(settingsValueDescription(true), "true");
    EXPECT_EQ(settingsValueDescription(false), "false");
    EXPECT_EQ(settingsValueDescription(std::string("a")), "\"a\"");
    const std::vector<AlertSound> sounds{AlertSound("b", "c", false, true, std::nullopt)};
    EXPECT_EQ(settingsValueDescription(sounds),
              R"([{"id":"b","isEasterEgg":true,"isSystemSound":false,"name":"c"}])");
}

TEST(SettingsKey, EqualAndHashedByRawNameWhateverTheSecureFlag) {
    // Building a key from text leaves the secure flag false even for a name that isSecureName
    // knows as secure, so the flag of such a key does not tell whether the name is secure.
    const SettingsKey literal = "scriptingEnabled";
    EXPECT_FALSE(literal.secure);
    EXPECT_TRUE(SettingsKey::scriptingEnabled.secure);
    EXPECT_EQ(literal, SettingsKey::scriptingEnabled);
    EXPECT_EQ(std::hash<SettingsKey>{}(literal), std::hash<SettingsKey>{}(SettingsKey::scriptingEnabled));
    // Two keys go in and one stays, because equality and hash both ignore the flag. If only one of
    // them did, the set could hold the same name twice.
    EXPECT_EQ(std::unordered_set<SettingsKey>({literal, SettingsKey::scriptingEnabled}).size(), 1u);
    EXPECT_FALSE(SettingsKey("other") == literal);
    EXPECT_EQ(literal.id(), "scriptingEnabled");
    EXPECT_EQ(SettingsKey::scriptingEnabled.description(), "SettingsKey(rawValue: \"scriptingEnabled\", secure: true)");
    EXPECT_TRUE(SettingsKey::isSecureName("scriptingEnabled"));
    EXPECT_FALSE(SettingsKey::isSecureName("hasSaidGoodbye"));
}

TEST(SettingsScope, CasesSuiteNamesAndDescriptions) {
    const auto one = SettingsScope::group("one");
    const auto two = SettingsScope::group("two");
    EXPECT_FALSE(one == two);
    EXPECT_EQ(one, SettingsScope::group("one"));
    // The description names the kind of scope only, so two different groups read alike and the
    // text cannot serve to tell them apart.
    EXPECT_EQ(one.description(), "App Group");
    EXPECT_EQ(two.description(), "App Group");
    EXPECT_EQ(SettingsScope::container().description(), "Standard");
    EXPECT_EQ(SettingsScope::cloud().description(), "iCloud");
    EXPECT_FALSE(SettingsScope::container() == SettingsScope::cloud());
    // Four scopes go in and three stay, since the second group named "one" equals the first.
    EXPECT_EQ(std::unordered_set<SettingsScope>({one, two, SettingsScope::group("one"), SettingsScope::cloud()}).size(), 3u);
    // suiteName returns a pointer, so null is ruled out before the next line reads through it.
    ASSERT_NE(SettingsScope::appGroup().suiteName(), nullptr);
    EXPECT_EQ(*SettingsScope::appGroup().suiteName(), WexBase::BuildIdentity::appGroupIdentifier());
}
