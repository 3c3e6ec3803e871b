#pragma once

// The settings application's hub of helper clients. It follows the
// connection to the helper (WexUI's DeviceActionsClient), has the helper
// relay the statistics, classic Bluetooth and HUD suppression services when
// it comes up, drops those clients when it goes, and publishes both to the
// settings panes. It also restarts the notification centre and clears the
// helper's widget caches for the installer and the advanced pane.
//
// GUARANTEES
// - Every stored value (hasHelperConnection, the clients) changes on the
//   main queue only; panes read and observe them there.
// - activate() observes the connection state with its current value first.
//   Connected runs createClients() on the task pool, one creation after the
//   other (stats, classic, then SystemAssist below platform level 26.3),
//   each making only a missing client; a failed creation is logged and the
//   next one still runs. hasHelperConnection turns true when all have
//   finished, whatever they achieved, as the panes expect.
// - Every other state tears the clients down and sets hasHelperConnection
//   false. Each Connected takes a new generation: a creation that finishes
//   after a later state change is dropped, so a helper that went away is
//   never shown as connected.
// - The classic client handed to DeviceSettingsManager stays there after a
//   teardown, until the next one replaces it.
// - fetchWidgetManagerClient() keeps the client it makes (teardown drops it).
// - clearWidgetCaches() hands its completion whether the helper cleared the
//   caches (false on its failure or without an answer within the request
//   time, 35 s), on the main queue, before the registration line is logged.
//   restartNotificationCenter() clears them 2.0 s after the restart, also
//   after a failed restart.
//
//   auto services = ShellAppServices::make(options);   // in the settings application's runtime
//   services->activate();
//   auto token = services->hasHelperConnection()->observe({initialize}, [](bool up) { ... });

#include "WexUI/Clients/SystemAssistClient.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/Shell/NotificationCenterRestartController.hpp"
#include "WexUI/Shell/WexloHelperServiceClient.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/XPCConnectionState.hpp"

#include "WexBase/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace WexStats {
class DeviceStatsClient;
}
namespace WexClassic {
class BluetoothClassicClient;
}
namespace WexCore {
class DeviceSettingsManager;
class SyncedPreferences;
}

namespace Wexlo {

class ShellAppServices : public std::enable_shared_from_this<ShellAppServices> {
public:
    using Address = platform::xpc::BusServiceAddress;
    using StatsClient = std::shared_ptr<WexStats::DeviceStatsClient>;
    using ClassicClient = std::shared_ptr<WexClassic::BluetoothClassicClient>;

    struct Options {
        // The helper's client, made on first use. Default: a DeviceActionsClient
        // of the helper's own name on the main queue.
        std::function<std::shared_ptr<WexUI::DeviceActionsClient>()> makeActionsClient{};
        // Required: the helper client that brings this application forward.
        std::shared_ptr<WexUI::WexloHelperServiceClient> mainClient{};
        // The statistics client's eligibility; required without makeStatsClient.
        std::shared_ptr<WexCore::SyncedPreferences> preferences{};
        // The typed clients on the endpoints the helper relays. Defaults: the
        // statistics client (eligibility from `preferences`), the classic
        // client, the SystemAssist client and the widget host's client.
        std::function<StatsClient(const Address&)> makeStatsClient{};
        std::function<ClassicClient(const Address&)> makeClassicClient{};
        std::function<std::shared_ptr<WexUI::SystemAssistClient>(const Address&)> makeSystemAssistClient{};
        std::function<std::shared_ptr<WexUI::WidgetManagerClient>(const Address&)> makeWidgetManagerClient{};
        // Starts a stored classic client. Default: its activate().
        std::function<void(WexClassic::BluetoothClassicClient&)> activateClassicClient{};
        // Required: the process's device settings, handed each classic client.
        std::shared_ptr<WexCore::DeviceSettingsManager> deviceSettings{};
        // Required.
        std::shared_ptr<WexUI::NotificationCenterRestartController> notificationCenter{};
        // The platform level of the SystemAssist gate. Default: SoftwareVersion::currentOS().
        std::function<LodoFoundation::SoftwareVersion()> osVersion{};
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // Where creations and the restart run. Default: a concurrent queue of its own.
        std::optional<platform::dispatch::DispatchQueue> taskPool{};
    };

    // Throws std::invalid_argument naming a missing required option.
    static std::shared_ptr<ShellAppServices> make(Options options);

    // Once, on the main queue, when the settings window loads.
    void activate();

    const std::shared_ptr<WexUI::DeviceActionsClient>& actionsClient();
    const std::shared_ptr<WexUI::WexloHelperServiceClient>& mainClient() const { return options_.mainClient; }

    const std::shared_ptr<WexFoundation::TracksChanges<bool>>& hasHelperConnection() const { return hasHelperConnection_; }
    const std::shared_ptr<WexFoundation::TracksChanges<StatsClient>>& statsClient() const { return statsClient_; }
    const std::shared_ptr<WexFoundation::TracksChanges<ClassicClient>>& classicClient() const { return classicClient_; }
    const WexFoundation::Published<std::shared_ptr<WexUI::SystemAssistClient>>& systemAssistClient() const { return systemAssistClient_; }
    const WexFoundation::Published<std::shared_ptr<WexUI::WidgetManagerClient>>& widgetManagerClient() const { return widgetManagerClient_; }

    // The stored widget-manager client, else a new one that is kept; none
    // when the helper cannot relay it. Blocks: never on the main queue.
    std::shared_ptr<WexUI::WidgetManagerClient> fetchWidgetManagerClient();
    // Restarts the notification centre on the task pool and returns; the
    // widget caches are cleared 2.0 s after it, with the same completion.
    void restartNotificationCenter(std::function<void(bool cleared)> completion = {});
    void clearWidgetCaches(std::function<void(bool cleared)> completion = {});

private:
    explicit ShellAppServices(Options options);

    void connectionStateDidChange(platform::xpc::XPCConnectionState state);
    // On the task pool; drops its results once `generation` is no longer current.
    void createClients(std::uint64_t generation);
    // Runs `creation` and stores its result on the main queue unless the generation moved on.
    template <class Client>
    void create(std::uint64_t generation, const char* what, const std::function<bool()>& isMissing,
                const std::function<Client()>& creation, const std::function<void(Client)>& store);
    void tearDownClients();
    void postHelperApplicationRegistered();
    bool systemAssistIsSupported() const;

    Options options_;
    WexFoundation::DiskLog logger_;
    std::shared_ptr<WexUI::DeviceActionsClient> actionsClient_;
    std::shared_ptr<WexFoundation::TracksChanges<bool>> hasHelperConnection_ = WexFoundation::TracksChanges<bool>::make(false);
    std::shared_ptr<WexFoundation::TracksChanges<StatsClient>> statsClient_ = WexFoundation::TracksChanges<StatsClient>::make(nullptr);
    std::shared_ptr<WexFoundation::TracksChanges<ClassicClient>> classicClient_ =
        WexFoundation::TracksChanges<ClassicClient>::make(nullptr);
    WexFoundation::Published<std::shared_ptr<WexUI::SystemAssistClient>> systemAssistClient_{std::shared_ptr<WexUI::SystemAssistClient>()};
    WexFoundation::Published<std::shared_ptr<WexUI::WidgetManagerClient>> widgetManagerClient_{std::shared_ptr<WexUI::WidgetManagerClient>()};
    WexBase::Cancellable xpcConnectionObservation_;
    // Main queue only: the number of the latest state change; a creation
    // stores only while its Connected is still the latest.
    std::uint64_t generation_ = 0;
};

} // namespace Wexlo
