#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Records/NotHashable.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/LodoFoundation/Require.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <gtest/gtest.h>

#include <any>
#include <unicode/locid.h>

using namespace LodoFoundation;

namespace {

struct RequireFailure {
    int code;
};

template <class F>
int failureCode(F body) {
    try {
        body();
    } catch (const RequireFailure& failure) {
        return failure.code;
    }
    return 0;
}

} // namespace

TEST(Require, FailedConditionsThrowExactlyTheCallersError) {
    EXPECT_EQ(failureCode([] { requireTrue(false, RequireFailure{1}); }), 1);
    EXPECT_EQ(failureCode([] { require(false, RequireFailure{2}); }), 2);
    EXPECT_EQ(failureCode([] { requireFalse(true, RequireFailure{3}); }), 3);
    EXPECT_EQ(failureCode([] { requireTrue(std::optional<bool>(), RequireFailure{4}); }), 4);
    EXPECT_EQ(failureCode([] { requireFalse(std::optional<bool>(), RequireFailure{5}); }), 5);
    EXPECT_EQ(failureCode([] { requireNotEmpty(std::string(), RequireFailure{6}); }), 6);
    EXPECT_EQ(failureCode([] { requireEmpty(std::string("a"), RequireFailure{7}); }), 7);
    EXPECT_EQ(failureCode([] { require(std::optional<int>(), RequireFailure{8}); }), 8);
    EXPECT_EQ(failureCode([] { unwrap(std::optional<int>(), RequireFailure{9}); }), 9);

    EXPECT_TRUE(requireFalse(std::optional<bool>(false), RequireFailure{0}));
    EXPECT_EQ(requireNotEmpty(std::string("a"), RequireFailure{0}), "a");
    const std::vector<int> items{1};
    EXPECT_EQ(&requireNotEmpty(items, RequireFailure{0}), &items);
    EXPECT_EQ(require(std::optional<int>(3), RequireFailure{0}), 3);
}

TEST(Require, CastsFailWhenAbsentOrOfAnotherType) {
    EXPECT_EQ(failureCode([] { cast<std::string>(std::optional<std::any>(), RequireFailure{1}); }), 1);
    EXPECT_EQ(failureCode([] { cast<std::string>(std::any(1), RequireFailure{2}); }), 2);
    EXPECT_EQ(cast<std::string>(std::any(std::string("x")), RequireFailure{0}), "x");

    struct Base {
        virtual ~Base() = default;
    };
    struct Derived : Base {};
    struct Other : Base {};
    Derived derived;
    Base* base = &derived;
    EXPECT_EQ(cast<Derived>(base, RequireFailure{0}), &derived);
    EXPECT_EQ(failureCode([&] { cast<Other>(base, RequireFailure{3}); }), 3);
}

TEST(Conveniences, TextErrorsAndCancellationQuestions) {
    EXPECT_EQ(TextError("Archive is empty").errorDescription(), "Archive is empty");
    EXPECT_TRUE(isCancellation(WexFoundation::CancellationError()));
    EXPECT_TRUE(isCancellation(WexFoundation::DomainError("NSURLErrorDomain", -999, "cancelled")));
    EXPECT_FALSE(isCancellation(WexFoundation::DomainError("NSURLErrorDomain", -1001, "timed out")));
    EXPECT_FALSE(isCancellation(WexFoundation::TimeoutError()));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(WexFoundation::CancellationError())));
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
    EXPECT_TRUE(isNilOrEmpty(std::optional<std::string>()));
    EXPECT_TRUE(isNilOrEmpty(std::optional<std::string>("")));
    EXPECT_FALSE(isNilOrEmpty(std::optional<std::string>("a")));
}

TEST(Conveniences, ShortIDIsTheFirstNonEmptyPiece) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {{"A1B2C3D4-E5F6-0000-0000-000000000000", "A1B2C3D4"}, {"abc", "abc"},
                 {"-abc-d", "abc"}, {"", ""}, {"--", "--"}};
    for (const auto& c : cases) EXPECT_EQ(shortID(c.text), c.expected) << c.text;

    const auto uuid = *WexFoundation::UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(shortID(uuid), "E621E1F8");
    struct Record {
        WexFoundation::UUID id;
    };
    struct Named {
        std::string id() const { return "name-1"; }
    };
    EXPECT_EQ(shortID(Record{uuid}), "E621E1F8");
    EXPECT_EQ(shortID(Named{}), "name");
}

TEST(StringHelpers, SmallTextOperations) {
    EXPECT_EQ(quoted(""), "\"\"");
    EXPECT_EQ(quoted("a\"b"), "\"a\"b\"");
    EXPECT_EQ(removingPrefix("abc", "ab"), "c");
    EXPECT_EQ(removingPrefix("ab", "ab"), "ab");
    EXPECT_EQ(removingPrefix("xab", "ab"), "xab");
    EXPECT_EQ(removingSuffix("abc", "bc"), "a");
    EXPECT_EQ(asciiLowercased("X-Wexlo-Onboarding://SUPPORT"), "x-wexlo-onboarding://support");
    EXPECT_EQ(asciiLowercased("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9"); // only ASCII letters change
    EXPECT_EQ(lowercasingFirstCharacter("ABC"), "aBC");
    EXPECT_EQ(lowercasingFirstCharacter("A"), "a");
    EXPECT_EQ(lowercasingFirstCharacter(""), "");
    EXPECT_EQ(uppercasingFirstCharacter("\xC3\xA9t\xC3\xA9"), "\xC3\x89t\xC3\xA9"); // été → Été
    EXPECT_EQ(split("abcde", 2), (std::vector<std::string>{"ab", "cd", "e"}));
    EXPECT_EQ(split("abcde", 5), std::vector<std::string>{"abcde"});
    EXPECT_TRUE(split("", 2).empty());
    EXPECT_TRUE(split("abc", -1).empty());
    // A flag (two code points) and e + combining accent are one character each.
    EXPECT_EQ(split("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA" "e\xCC\x81x", 1).size(), 3u);
    EXPECT_EQ(optionalDescription(std::optional<int>(), "none"), "none");
    EXPECT_EQ(optionalDescription(std::optional<int>(3), "none"), "3");
    EXPECT_EQ(optionalDescription(std::optional<int>(), 7), "7");
}

TEST(StringHelpers, DisambiguationNumbersAfterTheHighestInUse) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en", "US"), status);
    const struct {
        const char* name;
        std::vector<std::string> names;
        bool caseSensitive;
        std::optional<std::string_view> separator;
        const char* expected;
    } cases[] = {
        {"Photo 1", {"Photo 1", "Photo 2"}, false, " ", "Photo 3"},
        {"Name", {"Name"}, false, std::nullopt, "Name1"},
        {"Name", {"Name"}, false, " ", "Name 1"},
        {"Report", {"Photo 1", "Name"}, false, " ", "Report"},
        {"name", {"Name", "Name 2"}, false, std::nullopt, "name1"},
        {"name", {"Name"}, true, std::nullopt, "name"},
        {"Room 2 Left", {"Room 2 Left"}, false, " ", "Room 3"},
        {"123", {"123"}, false, std::nullopt, "123"},
        {"Photo 1", {"Photo 1", "Photo 2", "Photo 3", "Photo 4", "Photo 5"}, false, std::nullopt, "Photo 6"},
        {"A", {"A", "A1", "a2"}, false, std::nullopt, "A3"},
        // The first candidate is in use (its number is too large to count), so it grows.
        {"Disk", {"Disk", "Disk9223372036854775807", "Disk9223372036854775808"}, false, std::nullopt,
         "Disk92233720368547758081"},
        {"Disk", {"Disk", "Disk99999999999999999999"}, false, std::nullopt, "Disk1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disambiguatedSequentially(c.name, c.names, c.caseSensitive, c.separator), c.expected) << c.name;
    }
}

TEST(NotHashable, RecordsDifferingOnlyInNeutralFieldsAreEqualAndHashAlike) {
    struct Record {
        int value;
        WexFoundation::NotHashable<double> updatedAt;
        WexFoundation::NotEquatable<std::string> note;
        bool operator==(const Record&) const = default;
    };
    const Record a{1, {10.0}, {"x"}}, b{1, {20.0}, {"y"}}, c{2, {10.0}, {"x"}};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::hash<WexFoundation::NotHashable<double>> hash;
    EXPECT_EQ(hash(a.updatedAt), hash(b.updatedAt));
    EXPECT_EQ(b.updatedAt.wrappedValue, 20.0);
}
