/*
 * Tests reading a URL into its parts, changing its query and writing it back. Most cases parse a
 * text, ask for decoded values and compare string() with the exact encoded form, so decoding and
 * encoding are checked against each other. The remaining ones cover the path and host rules,
 * including texts that do not parse.
 */
#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"
#include "WexFoundation/Network/URLComponents.hpp"

#include <gtest/gtest.h>

namespace {

using namespace WexFoundation;

TEST(URLComponents, ReadsQueryItemsFirstMatchWins) {
    auto url = URLComponents::parse("x-wexlo-onboarding://home/pane?a=1&b=hello%20there&a=2&flag#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "x-wexlo-onboarding");
    EXPECT_EQ(url->authority, "home");
    EXPECT_EQ(url->path(), "/pane");
    EXPECT_EQ(url->fragment, "top");
    EXPECT_EQ(url->queryValue("a"), "1");
    EXPECT_EQ(url->queryValue("b"), "hello there");
    // The item exists but has no value, which looks the same through queryValue() as the missing
    // "A" below; queryItems tells them apart.
    EXPECT_EQ(url->queryValue("flag"), std::nullopt);
    EXPECT_EQ(url->queryValue("A"), std::nullopt);
    EXPECT_EQ(url->string(), "x-wexlo-onboarding://home/pane?a=1&b=hello%20there&a=2&flag#top");
}

TEST(URLComponents, WritingReplacesTheFirstItemOrAppends) {
    auto url = URLComponents::parse("wexlo://settings?a=1");
    ASSERT_TRUE(url);
    url->setQueryValue("b", "2");
    EXPECT_EQ(url->string(), "wexlo://settings?a=1&b=2");
    // Both characters would split the item if written plainly, so they must come out as %26 and
    // %3D.
    url->setQueryValue("a", "x&y=z");
    EXPECT_EQ(url->string(), "wexlo://settings?a=x%26y%3Dz&b=2");
    EXPECT_EQ(url->queryValue("a"), "x&y=z");
    url->setQueryValue("b", std::nullopt);
    EXPECT_EQ(url->string(), "wexlo://settings?a=x%26y%3Dz&b");

    auto bare = URLComponents::parse("wexlo://settings");
    ASSERT_TRUE(bare);
    // No "?" means no list at all rather than an empty one; setting a value has to create it.
    EXPECT_EQ(bare->queryItems, std::nullopt);
    bare->setQueryValue("id", "7");
    EXPECT_EQ(bare->string(), "wexlo://settings?id=7");
}

TEST(URLComponents, RequiredQueryItemNamesTheMissingItem) {
    const auto url = URLComponents::parse("wexlo://settings?tab=battery");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->requiredQueryItem("tab"), "battery");
    try {
        url->requiredQueryItem("id");
        FAIL() << "missing item was not reported";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), "Missing required query item \"id\".");
    }
}

TEST(URLComponents, SafePathDecodesEscapes) {
    // %2F becomes a real slash, so the decoded path can have more segments than the URL had.
    EXPECT_EQ(safePath("file:///home/anna/My%20Music/a%2Fb.txt"), "/home/anna/My Music/a/b.txt");
    // The percent sign has no two digits after it and stays as written.
    EXPECT_EQ(safePath("file:///tmp/100%"), "/tmp/100%");
    EXPECT_EQ(safePath("/plain/path?x=1"), "/plain/path");
    EXPECT_EQ(URLComponents::parse("has space://x"), std::nullopt);
    // An empty result stands for a text that does not parse, here because of the space.
    EXPECT_EQ(safePath("bad url"), "");
}

// The cases cover colons that start no port (in the password and inside the brackets), %6D
// decoding to "m", and kept upper case. The last two separate an authority that is present but
// empty from none at all.
TEST(URLComponents, HostDropsUserInfoAndPort) {
    const struct {
        const char* url;
        std::optional<std::string> host;
    } cases[] = {
        {"https://example.org/a", "example.org"},
        {"https://user:pw@example.org:8443/a", "example.org"},
        {"x-wexlo-onboarding://Support", "Support"},
        {"http://[::1]:80/", "[::1]"},
        {"x-wexlo-onboarding://docu%6Dentation/EULA", "documentation"},
        {"x-wexlo-onboarding:///EULA", ""},
        {"x-wexlo-onboarding:support", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = URLComponents::parse(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(url->host(), c.host) << c.url;
    }
}

} // namespace
