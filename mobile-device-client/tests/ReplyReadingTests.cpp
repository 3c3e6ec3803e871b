// Typed reads of response dictionaries and the unwrapping of replies.

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;

TEST(ReplyReading, ReadConvertsOnlyExactly) {
    const ReplyDictionary reply{{"one", "1"}, {"minusOne", -1}, {"twoAndHalf", 2.5}, {"twoReal", 2.0},
                                {"big", Value(std::uint64_t{18446744073709551615ULL})}, {"zero", 0}, {"yes", true}};
    EXPECT_EQ(thrownText([&] { read<std::uint64_t>(reply, "one"); }), invalid("one", "UInt64"));
    EXPECT_EQ(thrownText([&] { read<std::uint64_t>(reply, "minusOne"); }), invalid("minusOne", "UInt64"));
    EXPECT_EQ(thrownText([&] { read<std::uint64_t>(reply, "twoAndHalf"); }), invalid("twoAndHalf", "UInt64"));
    EXPECT_EQ(read<std::uint64_t>(reply, "twoReal"), 2u);
    EXPECT_EQ(read<std::uint64_t>(reply, "big"), 18446744073709551615ULL);
    EXPECT_EQ(thrownText([&] { read<std::int64_t>(reply, "big"); }), invalid("big", "Int64"));
    EXPECT_EQ(read<bool>(reply, "zero"), false);
    EXPECT_EQ(read<bool>(reply, "yes"), true);
    EXPECT_EQ(thrownText([&] { read<std::string>(reply, "zero"); }), invalid("zero", "String"));
    EXPECT_EQ(thrownText([&] { read<std::optional<std::int64_t>>(reply, "one"); }), invalid("one", "Optional<Int64>"));
}

TEST(ReplyReading, EveryReadNeedsTheKeyEvenForOptionalKinds) {
    const ReplyDictionary empty;
    EXPECT_EQ(thrownText([&] { read<std::optional<std::string>>(empty, "WiFiAddress"); }), missing("WiFiAddress"));
    EXPECT_EQ(thrownText([&] { read<std::string>(empty, "k"); }), missing("k"));
    EXPECT_EQ(thrownText([&] { readBool(empty, "k"); }), missing("k"));
    EXPECT_EQ(thrownText([&] { readNumber<std::int64_t>(empty, "k"); }), missing("k"));
}

TEST(ReplyReading, ListsConvertOnlyWhenEveryElementDoes) {
    const ReplyDictionary reply{
        {"dictionaries", Value(Value::Array{Value(ReplyDictionary{{"a", 1}}), Value(ReplyDictionary{})})},
        {"mixed", Value(Value::Array{Value(ReplyDictionary{}), Value("text")})},
        {"texts", Value(Value::Array{Value("A"), Value("B")})},
    };
    EXPECT_EQ(read<std::vector<ReplyDictionary>>(reply, "dictionaries").size(), 2u);
    EXPECT_EQ(thrownText([&] { read<std::vector<ReplyDictionary>>(reply, "mixed"); }),
              invalid("mixed", "Array<Dictionary<String, Any>>"));
    EXPECT_EQ(read<std::optional<std::vector<std::string>>>(reply, "texts"), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(thrownText([&] { read<std::optional<std::vector<std::string>>>(reply, "dictionaries"); }),
              invalid("dictionaries", "Optional<Array<String>>"));
}

TEST(ReplyReading, ReadBoolTakesBooleansNumbersAndWords) {
    const struct {
        Value stored;
        std::optional<bool> expected; // none: the invalid-value error
    } cases[] = {
        {Value(true), true},  {Value("YES"), true},     {Value("yEs"), true},   {Value("1"), true},
        {Value("true"), true}, {Value("No"), false},   {Value("0"), false},    {Value("FALSE"), false},
        {Value(1), true},     {Value(1.5), true},       {Value(0), false},      {Value(0.5), false},
        {Value("on"), {}},    {Value(2), {}},           {Value(-1), {}},        {Value(WexBase::Date{0}), {}},
        {Value(""), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        const ReplyDictionary reply{{"k", c.stored}};
        if (c.expected) {
            EXPECT_EQ(readBool(reply, "k"), *c.expected);
        } else {
            EXPECT_EQ(thrownText([&] { readBool(reply, "k"); }), invalid("k", "Bool"));
        }
    }
}

TEST(ReplyReading, ReadNumberTakesDecimalTextWithinTheKind) {
    const struct {
        Value stored;
        bool isUnsigned;
        std::optional<std::int64_t> expected;
        std::string error; // when no value
    } cases[] = {
        {Value("+7"), false, 7, ""},
        {Value("-0"), false, 0, ""},
        {Value("-0"), true, 0, ""},
        {Value("1"), true, 1, ""},
        {Value("-12"), false, -12, ""},
        {Value(42), true, 42, ""},
        {Value(2.0), false, 2, ""},
        {Value(""), false, {}, "Can't convert from string \"\" to Int64."},
        {Value(" 7"), false, {}, "Can't convert from string \" 7\" to Int64."},
        {Value("7 "), false, {}, "Can't convert from string \"7 \" to Int64."},
        {Value("0x1F"), false, {}, "Can't convert from string \"0x1F\" to Int64."},
        {Value("+-1"), false, {}, "Can't convert from string \"+-1\" to Int64."},
        {Value("99999999999999999999"), false, {}, "Can't convert from string \"99999999999999999999\" to Int64."},
        {Value("-1"), true, {}, "Can't convert from string \"-1\" to UInt64."},
        {Value(2.5), false, {}, invalid("k", "Int64")},
        {Value(-1), true, {}, invalid("k", "UInt64")},
        {Value(true), false, {}, invalid("k", "Int64")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description() + (c.isUnsigned ? " unsigned" : " signed"));
        const ReplyDictionary reply{{"k", c.stored}};
        const auto readIt = [&]() -> std::int64_t {
            if (c.isUnsigned) return static_cast<std::int64_t>(readNumber<std::uint64_t>(reply, "k"));
            return readNumber<std::int64_t>(reply, "k");
        };
        if (c.expected) {
            EXPECT_EQ(readIt(), *c.expected);
        } else {
            EXPECT_EQ(thrownText(readIt), c.error);
        }
    }
}

TEST(ReplyReading, TheSameTextReadsThreeWays) {
    const ReplyDictionary reply{{"k", "1"}};
    EXPECT_EQ(thrownText([&] { read<std::uint64_t>(reply, "k"); }), invalid("k", "UInt64"));
    EXPECT_EQ(readNumber<std::uint64_t>(reply, "k"), 1u);
    EXPECT_TRUE(readBool(reply, "k"));
}

TEST(ReplyReading, UnwrapGivesResponseParsedErrorOrCommunicationFailure) {
    const Value success(ReplyDictionary{{"response", Value(ReplyDictionary{{"DeviceName", "X"}})}});
    ASSERT_NE(unwrapIMDResponse(success).response(), nullptr);
    // Taken from a temporary, the response is a value of its own (a reference
    // into the temporary would dangle; AddressSanitizer reports that).
    const auto& taken = unwrapIMDResponse(success).responseOrThrow();
    EXPECT_EQ(taken, (ReplyDictionary{{"DeviceName", "X"}}));

    const WexIMD::IMDError failure("com.example.Lockdown", -17, {{"NSLocalizedFailureReason", "Locked"}});
    const auto errorReply = unwrapIMDResponse(Value(WexIMD::IMDClientErrorResponse(failure)));
    ASSERT_NE(errorReply.error(), nullptr);
    EXPECT_EQ(errorReply.error()->domain, "com.example.Lockdown");
    EXPECT_EQ(errorReply.error()->code, -17);
    try {
        (void)errorReply.responseOrThrow();
        ADD_FAILURE() << "no error thrown";
    } catch (const IMDClientError& error) {
        EXPECT_EQ(error.errorDescription(), "Locked");
        EXPECT_EQ(error.code(), -17);
    }

    for (const Value& neither : {Value(ReplyDictionary{}), Value(ReplyDictionary{{"response", "text"}})}) {
        const auto unwrapped = unwrapIMDResponse(neither);
        ASSERT_NE(unwrapped.error(), nullptr);
        EXPECT_EQ(unwrapped.error()->code, 2);
        EXPECT_EQ(unwrapped.error()->failureReason(), "Failed to communicate with the server.");
    }
}

} // namespace
} // namespace WexIMDClient
