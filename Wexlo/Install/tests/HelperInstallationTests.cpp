/*
 * Makes one installation through HelperInstallation::make on a private bus with no user manager,
 * then checks which agent was chosen and that the returned parts refer to one another. No helper
 * process is started here.
 */
#include "Wexlo/Install/HelperInstallation.hpp"

#include "platform/loginagent/AutostartAgent.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace {

// Without a user manager on the bus the helper starts from an autostart
// entry, and the pieces are wired to one another.
TEST(HelperInstallation, WithoutAUserManagerTheHelperIsAnAutostartEntry) {
    WexTesting::TemporaryFolder folder;
    // Set up before the transport is made, so Transport::sessionBus() is asked for while this bus
    // is up; being declared after the folder, it also goes away before it.
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    bool enabled = true;
    const auto installation = Wexlo::HelperInstallation::make(
        {.transport = platform::xpc::Transport::sessionBus(),
         .prefs = {.isHelperAppEnabled = [&] { return enabled; },
                   .setHelperAppEnabled = [&](bool on) { enabled = on; },
                   .hasSaidGoodbye = [] { return false; },
                   .hasCompletedOrvaneOnboarding = [] { return true; }},
         .helperExecutable = WEXLO_STUB_HELPER,
         .unitFileToLink = std::nullopt,
         .autostartFolder = folder.path() / "autostart"});
    ASSERT_TRUE(installation.locator);
    // The cast gives null for an agent of another type, so the assertion after it proves the
    // choice.
    const auto agent = std::dynamic_pointer_cast<platform::loginagent::AutostartAgent>(installation.agent);
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->entryPath().parent_path(), folder.path() / "autostart");
    // Shared pointers compare by identity: the parts must hold these very objects, not equal ones.
    EXPECT_EQ(installation.serviceManagement->agentService(), installation.agent);
    EXPECT_EQ(installation.installer->stateManager(), installation.stateManager);
    EXPECT_EQ(installation.stateManager->helperAppURL(), std::filesystem::path(WEXLO_STUB_HELPER));
    EXPECT_FALSE(installation.stateManager->runningHelperApplication()) << "nothing owns the helper's name";
}

} // namespace
