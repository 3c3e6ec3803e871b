// Two Mac pairing steps in one process over the real pairing manager and
// exchange state, discovering each other in an in-memory service registry;
// each side's request alerts are answered by script.

#include "MacPairingTestSupport.hpp"

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStepViewModel.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/HostSwapMacPairingManager.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/OnDemandServiceRegistry.hpp"

#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <regex>

namespace {

using namespace MacPairingTesting;

// One computer: its step (with controller and real manager), its view
// model and its scripted alerts.
struct Computer {
    Computer(std::string id, std::string name, const std::shared_ptr<platform::mdns::ServiceRegistry>& registry) {
        step = std::make_shared<Wexlo::DeviceEnrollmentPairMacDeviceStep>(
            std::make_shared<Wexlo::DeviceEnrollmentServices>(),
            Controller::Collaborators{
                .mainQueue = platform::dispatch::mainQueue(),
                .makeManager = Wexlo::HostSwapMacPairingManager::maker(
                    keys, {.registry = registry, .displayName = [name] { return name; }}),
                .switchOnMultiHost = [] {},
                .storage = storage,
                .currentHostDevice = [id] { WexFoundation::Device host; host.id = id; return host; },
            });
        model = std::make_unique<Wexlo::DeviceEnrollmentPairMacDeviceStepViewModel>(step, alerts);
    }
    ~Computer() {
        model.reset();
        // On the main queue, so the controller's teardown (which stops the
        // manager and joins its threads) runs now, not as a later job.
        platform::dispatch::mainQueue().sync([&] { step.reset(); });
    }
    const Controller& controller() const { return *step->pairingController(); }
    // The code in the newest alert's text.
    std::string alertCode() const {
        std::smatch match;
        const auto text = alerts->presented().back().informativeText;
        return std::regex_search(text, match, std::regex("Code: ([0-9]+)\\.")) ? match[1].str() : "";
    }

    std::shared_ptr<HostSwapTestSupport::InMemoryHostSwapKeys> keys = std::make_shared<HostSwapTestSupport::InMemoryHostSwapKeys>();
    std::shared_ptr<CountingRegistry> storage = std::make_shared<CountingRegistry>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<Wexlo::DeviceEnrollmentPairMacDeviceStep> step;
    std::unique_ptr<Wexlo::DeviceEnrollmentPairMacDeviceStepViewModel> model;
};

constexpr std::size_t kAccept = 0, kDeny = 1;

TEST(MacPairingLoopback, BothUsersAnswerTheSameCode) {
    struct Case {
        std::size_t invited;                 // the answer on B, invited by A
        std::optional<std::size_t> inviter;  // A's answer in the confirmation round
        std::string phaseA, phaseB;
    };
    for (const auto& c : std::vector<Case>{
             {kAccept, kAccept, "paired MAC-B", "paired MAC-A"},
             {kDeny, std::nullopt, "rejected MAC-B there", "rejected MAC-A here"},
             {kAccept, kDeny, "rejected MAC-B here", "rejected MAC-A there"},
         }) {
        const auto& [invited, inviter, phaseA, phaseB] = c;
        SCOPED_TRACE(phaseA);
        auto registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
        Computer a("MAC-A", "Alpha", registry), b("MAC-B", "Beta", registry);
        a.model->appear();
        b.model->appear();
        ASSERT_TRUE(WexTesting::waitFor([&] { return a.controller().pairingPeer() && b.controller().pairingPeer(); }));
        EXPECT_EQ(a.controller().pairingPeer()->name, "Beta");
        a.step->pairingController()->pair();

        ASSERT_TRUE(WexTesting::waitFor([&] { return b.alerts->openCount() == 1; }));
        EXPECT_EQ(describe(b.controller().phase()), "incomingRequest MAC-A");
        const auto code = b.alertCode();
        EXPECT_EQ(code.size(), 6u);
        // A shows the same code while it waits (its own manager reports it, on its own time).
        EXPECT_TRUE(WexTesting::waitFor([&] { return a.controller().verificationCode() == code; }));
        ASSERT_TRUE(b.alerts->answer(invited));
        if (inviter) {
            ASSERT_TRUE(WexTesting::waitFor([&] { return a.alerts->openCount() == 1; }));
            EXPECT_EQ(a.alertCode(), code);
            ASSERT_TRUE(a.alerts->answer(*inviter));
        }
        ASSERT_TRUE(WexTesting::waitFor([&] {
            return describe(a.controller().phase()) == c.phaseA && describe(b.controller().phase()) == c.phaseB;
        })) << describe(a.controller().phase()) << " / " << describe(b.controller().phase());
        const bool paired = phaseA.starts_with("paired");
        EXPECT_EQ(a.storage->unignored, paired ? std::vector<std::string>{"MAC-B"} : std::vector<std::string>{});
        EXPECT_EQ(b.storage->unignored, paired ? std::vector<std::string>{"MAC-A"} : std::vector<std::string>{});
        // Keys change hands only after both accepted.
        EXPECT_EQ(a.keys->paired.size(), paired ? 1u : 0u);
        EXPECT_EQ(b.keys->paired.size(), paired ? 1u : 0u);
        a.model->disappear();
        b.model->disappear();
    }
}

// Without an mDNS daemon the step fails with the Avahi text and offers Try
// Again, not System Settings; once the daemon answers, Try Again connects
// and finds the other computer.
TEST(MacPairingLoopback, MissingDaemonFailsWithTheAvahiTextAndTryAgainConnects) {
    using platform::mdns::ServiceRegistryError;
    auto memory = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    std::atomic<bool> daemonRuns{false};
    std::atomic<int> connections{0};
    auto onDemand = std::make_shared<Wexlo::OnDemandServiceRegistry>([&]() -> std::shared_ptr<platform::mdns::ServiceRegistry> {
        ++connections;
        if (!daemonRuns) throw ServiceRegistryError(ServiceRegistryError::Kind::daemonUnavailable, "no daemon");
        return memory;
    });
    Computer a("MAC-A", "Alpha", onDemand), b("MAC-B", "Beta", memory);
    b.model->appear();
    a.model->appear();
    ASSERT_TRUE(WexTesting::waitFor([&] { return a.controller().isInFailureState(); }));
    EXPECT_EQ(describe(a.controller().phase()),
              "failed: Wexlo could not reach the Avahi mDNS service to look for other computers. Make sure avahi-daemon is running, then try again.");
    a.step->updateProperties();
    EXPECT_EQ(a.step->defaultButtonTitle(), "Try Again");
    EXPECT_EQ(a.step->secondaryButtonTitle(), std::nullopt);
    EXPECT_FALSE(a.step->canOpenLocalNetworkSettings());

    daemonRuns = true;
    a.step->pairingController()->pair();
    ASSERT_TRUE(WexTesting::waitFor([&] { return a.controller().pairingPeer().has_value(); }));
    EXPECT_EQ(a.controller().pairingPeer()->id, "MAC-B");
    EXPECT_EQ(describe(a.controller().phase()), "discovery");
    EXPECT_EQ(connections, 2);
    a.model->disappear();
    b.model->disappear();
}

} // namespace
