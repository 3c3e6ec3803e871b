// The peer validator against this test executable (which records an
// identity), its child, foreign executables, dead processes and forged tokens.

#include "WexCore/Host/XPCConnectionValidator.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/xpc/XPCConnection.hpp"
#include "platform/xpc/XPCPeer.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace WexCore {
namespace {

using platform::xpc::XPCPeer;

// Checks which peers a validator built from one requirement text accepts, asked by token, by
// connection or by file path. The requirement names this test executable's own identity, so the
// running test, a forked child and a copy of the binary pass, while other programs do not. Tokens
// are taken from live processes through XPCPeer::inspect, so a child must be inspected before
// stop() ends it. Children from startChild() wait until killed, so each needs its stop().
std::string ownRequirement() {
    return "anchor apple generic and identifier \"" + WexBase::BuildIdentity::vendorPrefix() + ".Wexlo.WexCoreTests\"";
}

WexBase::Data tokenOf(const XPCPeer& peer) {
    const auto token = peer.auditToken();
    return WexBase::Data(token.begin(), token.end());
}

// A child that waits until killed: this executable, or another one by exec.
pid_t startChild(const char* program = nullptr) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // execl returns only if it fails; the child then stays this executable and waits. The "30"
        // is the number of seconds for /bin/sleep.
        if (program) ::execl(program, program, "30", static_cast<char*>(nullptr));
        ::pause();
        ::_exit(0);
    }
    return pid;
}

// The wait after the kill collects the child, so its process id no longer exists when stop()
// returns.
void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST(XPCConnectionValidator, RequirementsMustParse) {
    EXPECT_EQ(XPCConnectionValidator::initWithRequirements("certificate what"), nullptr);
    ASSERT_NE(XPCConnectionValidator::initWithRequirements(ownRequirement()), nullptr);
}

TEST(XPCConnectionValidator, OurChildPassesAForeignExecutableDoesNot) {
    const auto validator = XPCConnectionValidator::initWithRequirements(ownRequirement());
    ASSERT_TRUE(validator);
    const pid_t child = startChild();
    // Until its exec completes this child is still a copy of the test executable and would pass.
    // The loop below polls for up to 200 times 10 ms, about 2 s.
    const pid_t foreign = startChild("/bin/sleep");
    // Let the foreign child finish its exec before it is read.
    for (int attempt = 0; attempt < 200 && XPCPeer::inspect({}, ::geteuid(), foreign).executablePath.filename() != "sleep"; ++attempt) {
        ::usleep(10'000);
    }
    const auto ours = XPCPeer::inspect(":1.1", ::geteuid(), child);
    const auto theirs = XPCPeer::inspect(":1.2", ::geteuid(), foreign);
    // The group id is part of what the peer records; a token with a different one is refused
    // further down.
    EXPECT_EQ(ours.groupID, ::getegid());
    EXPECT_TRUE(validator->validateAuditTokenData(tokenOf(ours)));
    EXPECT_FALSE(validator->validateAuditTokenData(tokenOf(theirs)));
    // The connections wrap the same two peers, so both ways of asking must agree.
    const platform::xpc::XPCConnection ourConnection(ours);
    const platform::xpc::XPCConnection theirConnection(theirs);
    EXPECT_TRUE(validator->validateConnection(&ourConnection));
    EXPECT_FALSE(validator->validateConnection(&theirConnection));
    EXPECT_FALSE(validator->validateConnection(nullptr));
    EXPECT_TRUE(validator->validateDovezEventSenderWithAuditTokenDescriptor(tokenOf(ours)));

    // A token whose start time is not the process's: a reused process id.
    auto reused = ours;
    // Process ids are used again over time, so the id alone does not name a process; a start time
    // that is off by one is enough to refuse the token.
    reused.startTime += 1;
    EXPECT_FALSE(validator->validateAuditTokenData(tokenOf(reused)));
    auto otherGroup = ours;
    otherGroup.groupID += 1;
    EXPECT_FALSE(validator->validateAuditTokenData(tokenOf(otherGroup)));
    stop(foreign);
    stop(child);
    // The same bytes passed while the child was alive, so the answer depends on the process as it
    // is now, not on the token alone.
    EXPECT_FALSE(validator->validateAuditTokenData(tokenOf(ours))) << "a dead process";
}

TEST(XPCConnectionValidator, MalformedTokens) {
    const auto validator = XPCConnectionValidator::initWithRequirements(ownRequirement());
    ASSERT_TRUE(validator);
    EXPECT_FALSE(validator->validateAuditTokenData(WexBase::Data(32, 0))) << "the all-zero token";
    EXPECT_FALSE(validator->validateAuditTokenData(WexBase::Data(31, 1)));
    EXPECT_FALSE(validator->validateDovezEventSenderWithAuditTokenDescriptor({}));
    // A genuine token from this process passes, which shows that the refusals above come from the
    // tokens and not from the validator.
    EXPECT_TRUE(validator->validateAuditTokenData(tokenOf(XPCPeer::currentProcess(":1.3"))));
}

TEST(XPCConnectionValidator, BinariesOnDisk) {
    const auto validator = XPCConnectionValidator::initWithRequirements(ownRequirement());
    ASSERT_TRUE(validator);
    // Resolved to the real path first, because a path that is itself a link is refused, as shown
    // below.
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_TRUE(validator->validateSignatureOfBinaryAtPath(self.string()));
    EXPECT_FALSE(validator->validateSignatureOfBinaryAtPath("/bin/sh"));
    EXPECT_FALSE(validator->validateSignatureOfBinaryAtPath("/nonexistent/binary"));

    // Inside the build tree, so that only the link and the mode decide.
    const auto folder = self.parent_path() / ("validator-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink(self, folder / "link");
    EXPECT_FALSE(validator->validateSignatureOfBinaryAtPath((folder / "link").string())) << "a link is not followed";
    std::filesystem::copy_file(self, folder / "copy");
    // The mode is set explicitly so that it does not depend on the original's; with 0755 only the
    // owner may write.
    std::filesystem::permissions(folder / "copy", std::filesystem::perms(0755));
    EXPECT_TRUE(validator->validateSignatureOfBinaryAtPath((folder / "copy").string()));
    // The content is the same as in the copy that just passed, so the mode alone turns the answer.
    std::filesystem::permissions(folder / "copy", std::filesystem::perms(0777));
    EXPECT_FALSE(validator->validateSignatureOfBinaryAtPath((folder / "copy").string())) << "writable by others";
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace WexCore
