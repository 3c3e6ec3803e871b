// The check made before a server executable is run.

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Runner/IMDSecurity.hpp"
#include "WexIMD/Source/Runner/IMDServerRunner.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <unistd.h>

namespace WexIMD {
namespace {

namespace fs = std::filesystem;

class ServerExecutableCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::path(WEXLO_IMD_STUB_SERVER).parent_path() / fmt::format("check-bundle-{}", getpid());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path install(const fs::path& from, const std::string& name = kWexIMDRunnerBattery) {
        const fs::path to = folder_ / name;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
        return to;
    }

    // The status of the check, expecting the error to say why when refused.
    std::int32_t check(const fs::path& executable, const std::string& reasonPart = {}) {
        IMDError error;
        const auto status = IMDSecurityCheckServiceCanInvokeBinary(executable, folder_, &error);
        if (status != 0) {
            EXPECT_EQ(error.code, status);
            EXPECT_EQ(error.domain, kWexIMDErrorDomain);
            EXPECT_EQ(*IMDEntry(error.userInfo, "NSLocalizedDescription").stringValue(), "Security violation");
            EXPECT_NE(error.failureReason()->find(reasonPart), std::string::npos) << *error.failureReason();
            const auto* failure = IMDEntry(error.userInfo, "NSLocalizedFailure").stringValue();
            EXPECT_NE(failure->find(executable.filename().string()), std::string::npos);
        }
        return status;
    }

    fs::path folder_;
};

TEST_F(ServerExecutableCheckTest, AcceptsAnIdentifiedExecutableOfTheServerFolder) {
    EXPECT_EQ(check(install(WEXLO_IMD_STUB_SERVER)), 0);
    // The installation's own server tool, reached through its program name.
    IMDError error;
    EXPECT_TRUE(IMDValidateServerExecutable(kWexIMDRunnerList, IMDServerBundle::main(), &error).has_value())
        << error.debugDescription();
}

TEST_F(ServerExecutableCheckTest, RefusesExecutablesThatCouldBeReplacedOrAreNotOurs) {
    EXPECT_EQ(check(install(WEXLO_IMD_STUB_SERVER_UNIDENTIFIED), "no build identity"), kIMDSecurityStatusUnsigned);
    EXPECT_EQ(check(folder_ / "imd_missing", "cannot be found"), kIMDSecurityStatusCodeNotFound);
    // Outside the server folder, even when identified.
    EXPECT_EQ(check(WEXLO_IMD_STUB_SERVER, "outside the server folder"), kIMDSecurityStatusRequirementFailed);
    // A link in the folder to an executable outside it.
    fs::create_symlink(WEXLO_IMD_STUB_SERVER, folder_ / "imd_info");
    EXPECT_EQ(check(folder_ / "imd_info", "outside"), kIMDSecurityStatusRequirementFailed);

    const fs::path executable = install(WEXLO_IMD_STUB_SERVER);
    fs::permissions(executable, fs::perms::others_write, fs::perm_options::add);
    EXPECT_EQ(check(executable, "writable by group or others"), kIMDSecurityStatusRequirementFailed);
    fs::permissions(executable, fs::perms::others_write, fs::perm_options::remove);
    fs::permissions(folder_, fs::perms::group_write, fs::perm_options::add);
    EXPECT_EQ(check(executable, "writable by group or others"), kIMDSecurityStatusRequirementFailed);
    fs::permissions(folder_, fs::perms::group_write, fs::perm_options::remove);
    EXPECT_EQ(check(executable), 0);

    // A shared folder is safe above files of ours only when sticky (like /tmp).
    fs::permissions(folder_, fs::perms::all | fs::perms::sticky_bit);
    EXPECT_EQ(check(executable), 0);
    fs::permissions(folder_, fs::perms::sticky_bit, fs::perm_options::remove);
    EXPECT_EQ(check(executable, "writable by group or others"), kIMDSecurityStatusRequirementFailed);
}

TEST_F(ServerExecutableCheckTest, RefusesAnExecutableOwnedByAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    const fs::path executable = install(WEXLO_IMD_STUB_SERVER);
    ASSERT_EQ(chown(executable.c_str(), 65534, 65534), 0);
    EXPECT_EQ(check(executable, "owned by user 65534"), kIMDSecurityStatusRequirementFailed);
}

TEST_F(ServerExecutableCheckTest, ARefusedExecutableIsNeverRunAndItsErrorIsTheReply) {
    install(WEXLO_IMD_STUB_SERVER_UNIDENTIFIED);
    std::int32_t status = -99;
    const auto reply = IMDInvokeServer(kWexIMDRunnerBattery, IMDServerBundle{folder_}, {"reply"}, nullptr, &status);
    EXPECT_EQ(status, -99);
    const auto& error = *IMDEntry(reply, kIMDResponseErrorKey).dictionaryValue();
    EXPECT_EQ(*IMDEntry(error, kIMDErrorResponseCodeKey).integerValue(), kIMDSecurityStatusUnsigned);
}

TEST(ServiceCodeSigningRequirementTest, NamesThisBuildsTeamAndBuildAndStaysTheSame) {
    const std::string& text = IMDSecurityServiceCodeSigningRequirement();
    EXPECT_EQ(&text, &IMDSecurityServiceCodeSigningRequirement());
    EXPECT_EQ(text, fmt::format("anchor apple generic and certificate leaf[subject.OU] = \"{}\" and "
                                "info[\"CFBundleVersion\"] >= \"{}\"",
                                wexlo::build::teamIdentifier, wexlo::build::buildNumber));
    std::string reason;
    EXPECT_EQ(IMDSecurityCheckCodeAgainstRequirement(WEXLO_IMD_STUB_SERVER, true, text, &reason), 0) << reason;
    EXPECT_EQ(IMDSecurityCheckCodeAgainstRequirement(WEXLO_IMD_STUB_SERVER, false, text, &reason),
              kIMDSecurityStatusRequirementFailed);
    EXPECT_EQ(IMDSecurityCheckCodeAgainstRequirement(WEXLO_IMD_STUB_SERVER, true,
                                                     "certificate leaf[subject.OU] = \"OTHERTEAM\"", &reason),
              kIMDSecurityStatusRequirementFailed);
    EXPECT_EQ(IMDSecurityCheckCodeAgainstRequirement(WEXLO_IMD_STUB_SERVER, true, "info[\"CFBundleVersion\"] >= \"999999\"",
                                                     &reason),
              kIMDSecurityStatusRequirementFailed);
    EXPECT_EQ(IMDSecurityCheckCodeAgainstRequirement(WEXLO_IMD_STUB_SERVER, true, "no such clause", &reason),
              kIMDSecurityStatusRequirementInvalid);
}

} // namespace
} // namespace WexIMD
