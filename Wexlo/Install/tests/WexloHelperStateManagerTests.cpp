/*
 * Checks how the helper's state is judged: whether an old record calls for a migration, whether
 * the build changed since the last start, and whether a helper is running. The state manager tests
 * set the fixture's stored build and process id and then ask directly, with no queue or timer
 * involved. The last test covers the matching rule that tells the helper's process from others by
 * user, executable path and identity.
 */
#include "InstallFixture.hpp"

#include "Wexlo/Install/HelperProcessLocator.hpp"

#include <sys/wait.h>

using namespace InstallTesting;
using Wexlo::HelperProcessLocator;

namespace {

class WexloHelperStateManagerTest : public InstallTest {};

TEST_F(WexloHelperStateManagerTest, PreVenturaMigrationIsDueBelowTheThresholdBuild) {
    const auto state = makeStateManager();
    // The text must be one whole signed 64-bit number below 720. "1024" is compared as a number,
    // since as text it would sort before "720". "+5" and "-3" are valid, whereas "+-5", "7 1" and
    // "" are not numbers. The twenty-digit value overflows and counts as no record, while the
    // lowest 64-bit value still fits and is due.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"719", true},  {"720", false}, {"1024", false}, {"+5", true},    {"-3", true},
        {"abc", false}, {"", false},    {std::nullopt, false},            {"+-5", false},
        {"7 1", false}, {"99999999999999999999", false}, {"-9223372036854775808", true},
    };
    for (const auto& [text, expected] : cases) {
        // Clears the previous row's value, so that the row without a text really reads an absent
        // key.
        standard->removeValue("appBuildWhenHelperLastStarted");
        if (text) standard->setValue(*text, "appBuildWhenHelperLastStarted");
        EXPECT_EQ(state->needsPreVenturaAgentMigration(), expected) << text.value_or("<none>");
    }
    standard->setValue(719, "appBuildWhenHelperLastStarted");
    EXPECT_FALSE(state->needsPreVenturaAgentMigration()) << "a value that is no text reads as absent";

    // This system's builds are numbered from 1: only an older build's record
    // asks for the migration, never this build's own.
    appBuild = 1;
    standard->setValue("1", "appBuildWhenHelperLastStarted");
    EXPECT_FALSE(state->needsPreVenturaAgentMigration());
    standard->setValue("0", "appBuildWhenHelperLastStarted");
    EXPECT_TRUE(state->needsPreVenturaAgentMigration());
}

TEST_F(WexloHelperStateManagerTest, BuildChangeCheckTable) {
    struct Case {
        const char* name;
        bool running;
        std::optional<std::string> stored;
        bool blockRuns;
        std::optional<std::string> storedAfter;
        const char* line;
    };
    // A stored "1200" against the current 1234 runs the block and is replaced by "1234". With no
    // helper running the same "1200" is left alone, so the change is still there to be found by a
    // later check.
    const Case cases[] = {
        {"not running", false, "1200", false, "1200", "Skipping build change check: helper is not running"},
        {"same build", true, "1234", false, "1234", "is the same as the current app build (1234)"},
        {"other build", true, "1200", true, "1234", "is different from the current app build (1234)"},
        {"nothing recorded", true, std::nullopt, true, "1234", "Found no value for appBuildWhenHelperLastStarted"},
    };
    const auto state = makeStateManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test's own process id stands for a live helper.
        helperProcess = c.running ? std::optional<pid_t>(getpid()) : std::nullopt;
        standard->removeValue("appBuildWhenHelperLastStarted");
        if (c.stored) standard->setValue(*c.stored, "appBuildWhenHelperLastStarted");
        WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
        int runs = 0;
        std::optional<std::string> seenByBlock;
        // The block has run by the time the call returns, so the counter can be read without
        // draining a queue.
        state->performIfBuildChanged([&] {
            ++runs;
            // Reads the store from inside the block to show that the new build is written
            // afterwards. The block can thus still tell which build it is replacing.
            seenByBlock = state->appBuildWhenHelperLastStarted();
        });
        EXPECT_EQ(runs, c.blockRuns ? 1 : 0);
        if (c.blockRuns) {
            EXPECT_EQ(seenByBlock, c.stored) << "the block sees the build before it is written";
        }
        EXPECT_EQ(state->appBuildWhenHelperLastStarted(), c.storedAfter);
        EXPECT_TRUE(lines.contains(c.line));
        EXPECT_EQ(lines.linesHolding("appBuildWhenHelperLastStarted = "), c.blockRuns ? 1u : 0u) << "written only when it changes";
    }
}

TEST_F(WexloHelperStateManagerTest, TheRunningHelperNeedsItsIdentityAndALiveProcess) {
    helperProcess = getpid();
    const auto running = makeStateManager()->runningHelperApplication();
    ASSERT_TRUE(running);
    EXPECT_EQ(running->processIdentifier, getpid());
    EXPECT_FALSE(running->isTerminated);
    // Stops the test here if the executable has no identity, because the next line dereferences
    // the optional.
    ASSERT_TRUE(platform::identity::ExecutableIdentity::current());
    EXPECT_EQ(running->identifier, platform::identity::ExecutableIdentity::current()->identifier);

    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Reaps the child, since a zombie's id would still name a process.
    waitpid(child, nullptr, 0);
    helperProcess = child;
    const auto ended = makeStateManager()->runningHelperApplication();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->isTerminated) << "a terminated helper is answered; callers test the flag";

    helperProcess.reset();
    EXPECT_FALSE(makeStateManager()->runningHelperApplication());
    EXPECT_TRUE(logs.contains("Helper app couldn't be found in running applications, so likely not running"));

    // A helper whose identity cannot be read counts as not running.
    const auto damaged = folder.path() / "WexloHelper";
    // A shell script carries no readable identity. The process id is that of a live process, so
    // the identity alone decides the answer.
    std::ofstream(damaged) << "#!/bin/sh\n";
    helperProcess = getpid();
    // Built by hand to point at the damaged file. It borrows the fixture through `this` and a raw
    // pointer to the defaults, so it must not outlive the test.
    const Wexlo::WexloHelperStateManager state({.helperAppURL = damaged,
                                                .findRunningHelper = [this](const std::string&) { return helperProcess; },
                                                .standardDefaults = standard.get()});
    EXPECT_FALSE(state.runningHelperApplication());
    EXPECT_TRUE(logs.contains("Failed to read helper app bundle ID from bundle at " + damaged.string()));
}

// Only a process of this user, running the helper's executable with its
// recorded identity, is the helper; sharing its name or program is not enough.
TEST(HelperProcessLocator, WhoIsTheHelperTable) {
    WexTesting::TemporaryFolder folder;
    // Resolves the link to the running test executable, which plays the helper because its
    // identity can be read.
    const auto helper = std::filesystem::canonical("/proc/self/exe");
    const auto sameName = folder.path() / helper.filename();
    // The copy has the same name and the same bytes, so only its path sets it apart.
    std::filesystem::copy_file(helper, sameName);
    const auto identity = *platform::identity::ExecutableIdentity::current();
    auto otherBuild = identity;
    // Differs from the real identity in the build alone, for instance "12341" instead of "1234".
    otherBuild.build = identity.build + "1";

    // The bus name and process id are the same in each row, so they cannot account for a
    // difference in the result.
    const auto peer = [](uid_t user, std::filesystem::path executable, std::optional<platform::identity::ExecutableIdentity> id) {
        platform::xpc::XPCPeer peer;
        peer.busName = ":1.7";
        peer.userID = user;
        peer.processID = 4242;
        peer.executablePath = std::move(executable);
        peer.identity = std::move(id);
        return peer;
    };
    struct Case {
        const char* name;
        platform::xpc::XPCPeer peer;
        bool isHelper;
    };
    // Each refused row changes one property of the accepted first row, so a failure names the
    // condition that was not checked.
    const Case cases[] = {
        {"the helper", peer(geteuid(), helper, identity), true},
        {"another user", peer(geteuid() + 1, helper, identity), false},
        {"a same-named program elsewhere", peer(geteuid(), sameName, identity), false},
        {"the helper's program without its identity", peer(geteuid(), helper, std::nullopt), false},
        {"another build's identity", peer(geteuid(), helper, otherBuild), false},
        {"no executable", peer(geteuid(), {}, identity), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HelperProcessLocator::isHelper(c.peer, geteuid(), helper, identity), c.isHelper) << c.name;
    }
}

} // namespace
