#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using LodoFoundation::SoftwareVersion;

TEST(SoftwareVersion, ParsesOnlyWhenTheFirstComponentIsAnInteger) {
    const std::vector<std::pair<std::string, std::optional<SoftwareVersion>>> cases = {
        {"  1.2.3\n", SoftwareVersion{1, 2, 3}},
        {"2", SoftwareVersion{2, 0, 0}},
        {"1.2", SoftwareVersion{1, 2, 0}},
        {"1.2.3.4", SoftwareVersion{1, 2, 3}},
        {"1.x.3", SoftwareVersion{1, 0, 3}},
        {"1..3", SoftwareVersion{1, 0, 3}},
        {"1.2.beta", SoftwareVersion{1, 2, 0}},
        {"-1.2", SoftwareVersion{-1, 2, 0}},
        {"+4", SoftwareVersion{4, 0, 0}},
        {"9223372036854775807", SoftwareVersion{INT64_MAX, 0, 0}},
        {"", std::nullopt},
        {".", std::nullopt},
        {"v1.2", std::nullopt},
        {"x.1", std::nullopt},
        {"+-1", std::nullopt},
        {"1 .2", std::nullopt},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(SoftwareVersion::fromString(text), expected) << '"' << text << '"';
    }
}

TEST(SoftwareVersion, TextForms) {
    EXPECT_EQ((SoftwareVersion{1, 2, 0}).description(), "1.2.0");
    EXPECT_EQ((SoftwareVersion{1, 2, 0}).shortDescription(), "1.2");
    EXPECT_EQ((SoftwareVersion{0, 0, 0}).shortDescription(), "0");
    EXPECT_EQ((SoftwareVersion{1, 0, 3}).shortDescription(), "1.0.3");
    EXPECT_EQ((SoftwareVersion{-1, 2, 0}).description(), "-1.2.0");
}

TEST(SoftwareVersion, OrdersByNumbersNotText) {
    EXPECT_GT(SoftwareVersion::literal("2.0.0"), SoftwareVersion::literal("1.99.99"));
    EXPECT_GT(SoftwareVersion::literal("1.10.0"), SoftwareVersion::literal("1.9.9"));
    EXPECT_EQ(SoftwareVersion::literal("1.2.3"), SoftwareVersion::literal("1.2.3.9"));
    EXPECT_EQ(std::hash<SoftwareVersion>{}(SoftwareVersion::literal("1.2.3")),
              std::hash<SoftwareVersion>{}(SoftwareVersion{1, 2, 3}));
    EXPECT_EQ(SoftwareVersion::majorVersionFrom(SoftwareVersion::literal("14.5.1")), (SoftwareVersion{14, 0, 0}));
}

TEST(SoftwareVersionDeathTest, LiteralThatDoesNotParseStopsTheProcess) {
    EXPECT_DEATH(SoftwareVersion::literal("beta"), "Invalid software version literal");
}

// The system's version is the build's platform level, which WEXLO_OS_VERSION
// overrides when it parses.
TEST(SoftwareVersion, OperatingSystemVersionIsThePlatformLevel) {
    const auto platform = SoftwareVersion::fromString(wexlo::build::platformVersion);
    ASSERT_TRUE(platform);
    EXPECT_EQ(SoftwareVersion::operatingSystemVersion(nullptr), *platform);
    EXPECT_EQ(SoftwareVersion::operatingSystemVersion("garbage"), *platform);
    EXPECT_EQ(SoftwareVersion::operatingSystemVersion("14.4"), (SoftwareVersion{14, 4, 0}));
    EXPECT_EQ(SoftwareVersion::currentApp(), SoftwareVersion::fromString(wexlo::build::shortVersion));
}

} // namespace
