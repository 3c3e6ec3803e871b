#include "platform/identity/CodeRequirement.hpp"
#include "platform/identity/ExecutableIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace platform::identity;

namespace {

ExecutableIdentity identity(std::string identifier = "org.wexlo.Wexlo", std::string version = "2.1",
                            std::string build = "1055") {
    return ExecutableIdentity{std::move(identifier), "TEAM1", std::move(version), std::move(build),
                              {"TEAM1.group.org.wexlo.Wexlo"}};
}

} // namespace

TEST(CodeRequirement, ClausesMeetTheRecordedIdentity) {
    const struct {
        const char* requirement;
        bool installed;
        bool met;
    } cases[] = {
        {R"(anchor apple generic)", true, true},
        {R"(anchor apple generic)", false, false},
        {R"(certificate leaf[subject.OU] = "TEAM1")", false, true},
        {R"(certificate leaf[subject.OU] = "TEAM2")", true, false},
        {R"(info[CFBundleShortVersionString] >= "2.1")", true, true},
        {R"(info[CFBundleShortVersionString] >= "2.10")", true, false},
        {R"(info["CFBundleVersion"] >= "1055")", true, true},
        {R"(info["CFBundleVersion"] >= "1056")", true, false},
        {R"(entitlement["com.dovez.security.application-groups"] = "TEAM1.group.org.wexlo.Wexlo")", true, true},
        {R"(entitlement["com.dovez.security.application-groups"] = "TEAM1.group.other")", true, false},
        {R"(identifier "org.wexlo.Wexlo")", true, true},
        {R"(identifier "org.wexlo.Other")", true, false},
        {R"(anchor apple generic and identifier "org.wexlo.Other" or identifier "org.wexlo.Wexlo")", false, true},
        {R"((anchor apple generic) and (identifier "org.wexlo.Other" or identifier "org.wexlo.Wexlo"))", false, false},
        {R"(! identifier "org.wexlo.Other")", true, true},
    };
    for (const auto& c : cases) {
        const auto requirement = CodeRequirement::parse(c.requirement);
        ASSERT_TRUE(requirement) << c.requirement;
        EXPECT_EQ(requirement->isSatisfiedBy(identity(), c.installed), c.met) << c.requirement;
    }
}

// Text outside the understood subset is no requirement at all, so a mistake
// cannot admit a peer.
TEST(CodeRequirement, MalformedTextDoesNotParse) {
    for (const char* text : {"", "anchor", "identifier", R"(identifier "x)", R"(cdhash H"0123")",
                             R"((identifier "x")", R"(identifier "x" and)", R"(info[CFBundleVersion] ~ "1")"}) {
        EXPECT_FALSE(CodeRequirement::parse(text)) << text;
    }
    EXPECT_FALSE(CodeRequirement::parse(std::string(200, '(') + "anchor apple" + std::string(200, ')')));
}

TEST(CodeRequirement, VersionsCompareByNumericComponents) {
    EXPECT_EQ(compareVersions("1.10", "1.9"), 1);
    EXPECT_EQ(compareVersions("1.0", "1"), 0);
    EXPECT_EQ(compareVersions("3.1", "3.1.1"), -1);
    EXPECT_EQ(compareVersions("1055", "999"), 1);
    EXPECT_EQ(compareVersions("1.0b", "1.0a"), 1);
}

TEST(ExecutableIdentity, TextRoundTripsAndNeedsEveryField) {
    const auto original = identity();
    EXPECT_EQ(ExecutableIdentity::parse(original.text()), original);
    EXPECT_FALSE(original.appExtension);
    auto extension = original;
    extension.appExtension = true;
    EXPECT_EQ(ExecutableIdentity::parse(extension.text()), extension);
    EXPECT_TRUE(ExecutableIdentity::parse(original.text() + "appExtension=\n")->appExtension);
    EXPECT_FALSE(ExecutableIdentity::parse("identifier=a\nteam=b\nshortVersion=1\n"));
    EXPECT_FALSE(ExecutableIdentity::parse("identifier=\nteam=b\nshortVersion=1\nbuild=1\n"));
}

// The build records the identity in this test executable; the system's shell
// has none, and neither has a file that is not ELF.
TEST(ExecutableIdentity, IsReadFromTheExecutablesNote) {
    const auto& own = ExecutableIdentity::current();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->identifier, std::string(wexlo::build::vendorPrefix) + ".Wexlo.IdentityTests");
    EXPECT_EQ(own->team, wexlo::build::teamIdentifier);
    EXPECT_EQ(own->shortVersion, wexlo::build::shortVersion);
    EXPECT_EQ(own->build, wexlo::build::buildNumber);
    ASSERT_EQ(own->appGroups.size(), 1u);

    EXPECT_FALSE(ExecutableIdentity::read("/bin/sh"));
    const auto text = std::filesystem::temp_directory_path() / "wexlo-identity-not-elf";
    std::ofstream(text) << "not an executable";
    EXPECT_FALSE(ExecutableIdentity::read(text));
    std::filesystem::remove(text);
    EXPECT_FALSE(ExecutableIdentity::read("/nonexistent/executable"));
}

TEST(PathLiesInside, ComparesWholeComponents) {
    EXPECT_TRUE(pathLiesInside("/opt/wexlo/bin/helper", "/opt/wexlo"));
    EXPECT_TRUE(pathLiesInside("/opt/wexlo/bin/helper", "/opt/wexlo/"));
    EXPECT_FALSE(pathLiesInside("/opt/wexlo-evil/helper", "/opt/wexlo"));
    EXPECT_FALSE(pathLiesInside("/opt/wexlo", "/opt/wexlo"));
    EXPECT_FALSE(pathLiesInside("/opt", "/opt/wexlo"));
}
