/*
 * Drives the service management installer against the in-memory agent and checks three things: the
 * calls that change the agent, the log lines, and the two published values on approval. Status and
 * preferences are set first, then activate(), setEnabled(), uninstallHelper() or refreshStatus()
 * is called. activate() is followed by drain() where its later effects matter, while the other
 * calls are checked as soon as they return. Several tests also require that the agent was not
 * called on the main queue.
 */
#include "InstallFixture.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/BuildIdentity.hpp"

using namespace InstallTesting;
using Wexlo::ServiceManagementHelperInstaller;

namespace {

class ServiceManagementHelperInstallerTest : public InstallTest {};

TEST_F(ServiceManagementHelperInstallerTest, ActivationTable) {
    // One row gives the state before activate(), then the agent changes and log lines that must
    // follow and the lines that must not.
    struct Case {
        const char* name;
        bool helperEnabled;
        bool onboardingRequired;
        LoginAgentStatus status;
        std::string expectedMutations;
        std::vector<std::string> expectedLines;
        std::vector<std::string> absentLines;
    };
    // The rows separate the conditions for registering. With the preference on, no onboarding due
    // and status notRegistered, the agent is registered once and the status reads enabled. An
    // enabled agent is left as it is. Onboarding still due stops after the status is logged, and a
    // switched-off helper stops before the status is read.
    const Case cases[] = {
        {"helper switched on", true, false, LoginAgentStatus::notRegistered, "registerAgent",
         {"activate()", "Helper status: notRegistered", "Setting services enabled due to preference",
          "Successfully registered agent wexlo-helper.service", "Helper status: enabled"},
         {}},
        {"already enabled", true, false, LoginAgentStatus::enabled, "",
         {"Ignoring state change request for agent wexlo-helper.service: service is already enabled"},
         {"Successfully registered"}},
        {"onboarding due", true, true, LoginAgentStatus::notRegistered, "",
         {"activate()", "Helper status: notRegistered"},
         {"Setting services enabled due to preference"}},
        {"helper switched off", false, false, LoginAgentStatus::enabled, "", {"activate()"},
         {"Helper status:", "Setting services enabled due to preference", "requiresUserIntervention"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new agent for each row, so calls do not carry over; it must be in place before
        // makeServiceManagement() copies the pointer.
        agent = std::make_shared<InMemoryLoginAgent>("agent wexlo-helper.service");
        agent->setStatus(c.status);
        helperEnabled = c.helperEnabled;
        onboardingRequired = c.onboardingRequired;
        // Separate from the fixture's logs, so a line from an earlier row cannot satisfy or break
        // the checks of this one.
        WexTesting::LogLines lines{[] { WexFoundation::DiskLog::flush(); }};
        const auto installer = makeServiceManagement();
        installer->activate();
        drain();
        EXPECT_EQ(mutations(*agent), c.expectedMutations);
        for (const auto& line : c.expectedLines) {
            EXPECT_TRUE(lines.contains(line)) << line;
        }
        for (const auto& line : c.absentLines) {
            EXPECT_FALSE(lines.contains(line)) << line;
        }
        // Stricter than the comparison of mutations, which hides queries: a switched-off helper
        // must not even cause a status call.
        if (!c.helperEnabled) {
            EXPECT_TRUE(agent->calls().empty());
        }
        // Holds in each row, because none of them ends in requiresApproval.
        EXPECT_FALSE(installer->approvalRequirement().value().has_value());
        EXPECT_EQ(agent->callsOnMainQueue(), 0u);
    }
}

TEST_F(ServiceManagementHelperInstallerTest, ASecondActivationDoesNothingAndBecomingActiveRefreshesOnce) {
    const auto installer = makeServiceManagement();
    agent->setStatus(LoginAgentStatus::enabled);
    installer->activate();
    drain();
    // Counted after the drain, so it covers the whole first activation, and any later call must
    // come from the second.
    const auto callsAfterFirst = agent->calls().size();
    installer->activate();
    drain();
    // The second activation returns before it logs anything.
    EXPECT_EQ(logs.linesHolding("activate()"), 1u);
    EXPECT_EQ(agent->calls().size(), callsAfterFirst);

    // The application became active with the helper requiring approval now.
    agent->setStatus(LoginAgentStatus::requiresApproval);
    // Changing the agent's status tells nobody by itself; this notification is what makes the
    // installer read it again.
    platform::dispatch::NotificationCenter::defaultCenter().post(
        ServiceManagementHelperInstaller::applicationDidBecomeActiveNotification());
    drain();
    // An observer added again by the second activation would log this line twice.
    EXPECT_EQ(logs.linesHolding("Application became active, checking status again"), 1u);
    EXPECT_TRUE(installer->requiresUserIntervention().value());
    EXPECT_TRUE(installer->approvalRequirement().value().has_value());
    EXPECT_EQ(agent->callsOnMainQueue(), 0u);
}

TEST_F(ServiceManagementHelperInstallerTest, ApprovalRequirementFollowsTheStatusAndWhoseBlockItIs) {
    const auto installer = makeServiceManagement();
    agent->setStatus(LoginAgentStatus::requiresApproval);
    // Keeps the status at requiresApproval; without it registering would move it to enabled, as in
    // the first row of the activation table.
    agent->holdStatus(true);
    installer->setEnabled(true);
    EXPECT_EQ(mutations(*agent), "registerAgent") << "enabling registers again while approval is required";
    EXPECT_TRUE(installer->requiresUserIntervention().value());
    auto requirement = installer->approvalRequirement().value();
    ASSERT_TRUE(requirement);
    EXPECT_EQ(requirement->title, WexFoundation::LocalizedStrings::PERMISSION_REQUIRED_TITLE());
    EXPECT_EQ(requirement->message, WexFoundation::LocalizedStrings::HELPER_INSTALL_PERMISSION_REQUIRED_MESSAGE());
    // The user can lift this block personally, so the sheet may not be skipped.
    EXPECT_FALSE(requirement->isSkippable);
    EXPECT_TRUE(logs.contains("requiresUserIntervention = true"));

    // Only the administrator can lift this block: the user may skip the sheet.
    agent->setBlockedByAdministrator(true);
    // The status is still requiresApproval; only the source of the block changed, and the
    // requirement is worked out anew on a refresh.
    installer->refreshStatus();
    requirement = installer->approvalRequirement().value();
    ASSERT_TRUE(requirement);
    EXPECT_TRUE(requirement->isSkippable);

    // Switched off in the preferences: no requirement, whatever the status.
    helperEnabled = false;
    installer->refreshStatus();
    // This value follows the status alone, while the requirement also needs the helper to be
    // switched on.
    EXPECT_TRUE(installer->requiresUserIntervention().value());
    EXPECT_FALSE(installer->approvalRequirement().value().has_value());
    EXPECT_EQ(agent->callsOnMainQueue(), 0u);
}

TEST_F(ServiceManagementHelperInstallerTest, DisablingUnregistersOnlyAnEnabledAgent) {
    const auto installer = makeServiceManagement();
    // Every status but enabled counts as already disabled, requiresApproval included.
    for (const auto status : {LoginAgentStatus::requiresApproval, LoginAgentStatus::notRegistered, LoginAgentStatus::notFound,
                              LoginAgentStatus::unknown}) {
        agent->setStatus(status);
        installer->uninstallHelper();
        EXPECT_EQ(mutations(*agent), "") << platform::loginagent::description(status);
    }
    // One line for each of the four statuses above, counted before the enabled case runs.
    EXPECT_EQ(logs.linesHolding(": service is already disabled"), 4u);
    agent->setStatus(LoginAgentStatus::enabled);
    installer->uninstallHelper();
    // The agent keeps all its calls, so a single entry also confirms that the four earlier passes
    // added none.
    EXPECT_EQ(mutations(*agent), "unregisterAgent");
    EXPECT_TRUE(logs.contains("uninstallHelper()"));
    EXPECT_TRUE(logs.contains("Successfully unregistered agent wexlo-helper.service"));
}

TEST_F(ServiceManagementHelperInstallerTest, AFailedRegistrationIsLoggedRefreshedAndReported) {
    const auto installer = makeServiceManagement();
    agent->failNext("registerAgent", platform::loginagent::LoginAgentError(platform::loginagent::LoginAgentError::failed,
                                                                            "StartUnit ended with \"failed\""));
    // setEnabled() passes the failure on to its caller, unlike activate() below, which logs it and
    // returns normally.
    EXPECT_THROW(installer->setEnabled(true), platform::loginagent::LoginAgentError);
    EXPECT_TRUE(logs.contains("Helper agent set enabled error: StartUnit ended with \"failed\""));
    EXPECT_TRUE(logs.contains("Helper status: notRegistered")) << "the status is refreshed before the failure is reported";

    // Activation logs a status the session cannot tell, and failures, and goes on.
    agent->failNext("status", platform::loginagent::LoginAgentError(platform::loginagent::LoginAgentError::timedOut, "no answer"));
    agent->failNext("registerAgent", platform::loginagent::LoginAgentError(platform::loginagent::LoginAgentError::failed, "no"));
    EXPECT_NO_THROW(installer->activate());
    EXPECT_TRUE(logs.contains("Helper status unavailable: no answer"));
    EXPECT_TRUE(logs.contains("Enablement due to preference failed with error: no"));
}

TEST_F(ServiceManagementHelperInstallerTest, LegacyPropertyListsAreLoggedMachineWideFirstAndLeftAlone) {
    // Both files have the same name, so only the folder tells the two log lines apart.
    const auto name = WexBase::BuildIdentity::vendorPrefix() + ".WexloHelper.plist";
    const auto machine = folder.path() / "Machine" / name;
    const auto user = folder.path() / "Library" / "LaunchAgents" / name;
    for (const auto& path : {machine, user}) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "plist";
    }
    // The search for old lists does not depend on the preference: it happens with the helper
    // switched off too.
    helperEnabled = false;
    makeServiceManagement()->activate();
    std::vector<std::string> found;
    // Lines are collected in log order, so the index gives the order in which the lists were
    // found.
    for (const auto& line : logs.lines()) {
        if (line.find("Found legacy agent plist at ") != std::string::npos) found.push_back(line);
    }
    // Must stop the test on failure, as the next checks index both elements.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NE(found[0].find(machine.string() + ", removing..."), std::string::npos);
    EXPECT_NE(found[1].find(user.string() + ", removing..."), std::string::npos);
    // The log line says "removing...", yet activation only reports these files and both must still
    // exist.
    EXPECT_TRUE(std::filesystem::exists(machine));
    EXPECT_TRUE(std::filesystem::exists(user));
}

} // namespace
