#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <gtest/gtest.h>

using namespace WexBase;

TEST(Base64, RoundTripsEveryTailLength) {
    const struct { std::string plain; std::string encoded; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {"\xff\xfe", "//4="},
    };
    for (const auto& c : cases) {
        const Data data(c.plain.begin(), c.plain.end());
        EXPECT_EQ(base64Encoded(data), c.encoded);
        EXPECT_EQ(base64Decoded(c.encoded), data) << c.encoded;
    }
}

TEST(Base64, RejectsMalformedText) {
    for (const char* text : {"Zg=a", "Z", "Zm9v!", "Zg==="}) {
        EXPECT_FALSE(base64Decoded(text).has_value()) << text;
    }
    EXPECT_EQ(base64Decoded("Zm9v\nYg"), dataFromString("foob"));
}

TEST(Date, ReferenceDateIsJanuaryFirst2001) {
    EXPECT_DOUBLE_EQ(Date::fromUnixTime(978307200.0).secondsSinceReferenceDate, 0.0);
    const Date date{12.5};
    EXPECT_DOUBLE_EQ(Date::fromSystemClock(date.systemClockTime()).secondsSinceReferenceDate, 12.5);
}

TEST(UUID, TextFormIsUpperCaseAndParsesEitherCase) {
    const auto uuid = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(UUID::fromString("E621E1F8C36C495A93FC0C247A3E6E5F"));
    EXPECT_FALSE(UUID::fromString("G621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    const UUID random;
    EXPECT_EQ(UUID::fromString(random.uuidString()), random);
    EXPECT_NE(UUID(), UUID());
}
