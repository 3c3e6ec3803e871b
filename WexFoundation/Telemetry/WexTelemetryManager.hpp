#pragma once

// The one gate through which the system sends usage signals. It keeps the
// user's consent (a privacy class), an anonymous user identifier and an
// anonymous session identifier in the settings, configures the analytics
// client once telemetry is on, filters each signal for the user's class and
// hands it to the client on the main queue.
//
// WHO DOES WHAT
// - The settings application calls activate() once it has launched: that
//   configures the client when the user has opted in and follows consent
//   changes (throttled to one per 500 ms on the main queue's clock, the
//   latest kept): an opt-in sends "Analytics Opt In"; an opt-out is logged
//   ("Recording opt-out") and sends nothing.
// - Every other process, the helper included, configures its client at the
//   first signal that passes while the user has opted in; the helper then
//   submits the remembered devices, once per user across the user's
//   computers (the flag is in the cloud scope).
// - Opting out stops every signal: signals not yet sent are dropped in every
//   process (those still on the main queue by the class test there, those
//   the client holds by discardPendingSignals()), and no client is
//   configured and no user identifier is made for it.
//
// THREADS: signal() may be called from any thread; the payload is worked out
// there from the current class, and everything after (configuration, the
// activated flag, the client calls, the device-set submission) runs on the
// main queue.
//
//   auto telemetry = WexTelemetryManager::make(WexTelemetryManager::Environment::process(store, registry));
//   telemetry->hearDevicesAddedTo(*registry);
//   telemetry->setTelemetryEnabled(true);                   // classB
//   telemetry->signalDeviceAdded(description);              // "Device Added"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "WexFoundation/Telemetry/TelemetryPrivacyClass.hpp"
#include "WexFoundation/Telemetry/TelemetrySettingsContainer.hpp"
#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/analytics/Client.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

struct DeviceDescription;
class DeviceDescriptionsStorageManager;

class WexTelemetryManager final : public TelemetrySettingsContainer,
                                  public platform::analytics::SignalEnricher,
                                  public std::enable_shared_from_this<WexTelemetryManager> {
public:
    // "3D9F2A61-7C4E-4B08-9E15-A6C3F0D72B94"
    static const std::string& applicationIdentifier();
    // "https://<analytics relay host>/t" (a build setting).
    static const std::string& relayURL();

    // What a manager runs on; process() gives the real ones over a
    // program's store and registry.
    struct Environment {
        std::shared_ptr<CompositeKeyValueStore> store;
        std::shared_ptr<platform::analytics::Client> client;
        ProcessRoles roles;
        // The registry's stored records, in list order.
        std::function<std::vector<DeviceDescription>()> rememberedDevices;
        std::string relayURL;

        static Environment process(std::shared_ptr<CompositeKeyValueStore> store,
                                   std::shared_ptr<DeviceDescriptionsStorageManager> registry);
    };

    static std::shared_ptr<WexTelemetryManager> make(Environment environment);

    ~WexTelemetryManager() override;
    WexTelemetryManager(const WexTelemetryManager&) = delete;
    WexTelemetryManager& operator=(const WexTelemetryManager&) = delete;

    // On while the class is not classE; true stores classB, false classE.
    bool isTelemetryEnabled() const override;
    void setTelemetryEnabled(bool enabled) override;

    // The stored class, default classE; writing stores it in every scope.
    TelemetryPrivacyClass privacyClass() const { return privacyClass_->wrappedValue(); }
    void setPrivacyClass(TelemetryPrivacyClass privacyClass) { privacyClass_->setWrappedValue(privacyClass); }
    // The class's change tracker: every change, local or remote.
    std::shared_ptr<TracksChanges<TelemetryPrivacyClass>> privacyClassProperty() const {
        return privacyClass_->projectedValue();
    }
    std::optional<std::string> anonymousUserID() const { return anonymousUserID_->wrappedValue(); }
    std::optional<std::string> anonymousSessionID() const { return anonymousSessionID_->wrappedValue(); }
    bool submittedCurrentDeviceSetOnce() const { return submittedCurrentDeviceSetOnce_->wrappedValue(); }
    // Whether this process's client is configured (main-queue state).
    bool isActivated() const { return activated_; }
    const std::shared_ptr<platform::analytics::Configuration>& config() const { return config_; }

    // The settings application's start: configures when opted in and follows
    // consent changes. Returns at once when already activated.
    void activate();

    // Filters the signal for the current class and process and schedules
    // its send on the main queue; a refused signal is dropped silently.
    void signal(const TrustedTelemetrySignal& signal);
    // "Device Added" with the description's telemetry values; the registry
    // reports each device it remembers for the first time.
    void signalDeviceAdded(const DeviceDescription& description);
    // Makes this manager the registry's device-added signal, held weakly (the
    // registry sits below telemetry and cannot name it).
    void hearDevicesAddedTo(DeviceDescriptionsStorageManager& registry);

    // {"process": the current process's name}, for every signal the client sends.
    platform::analytics::Parameters enrich(const std::string& signalType, const std::optional<std::string>& clientUser,
                                           std::optional<double> floatValue) override;

private:
    explicit WexTelemetryManager(Environment environment);
    void start();

    // Main queue.
    void send(const std::string& name, const TelemetryPayload& payload);
    void activateIfOptedIn();
    void configureClient();
    void submitExistingDeviceSet();
    void subscribeToPrivacyClass();
    void receivePrivacyClass(TelemetryPrivacyClass privacyClass);
    void recordOptOut();

    // Any thread: the throttle of consent changes.
    void privacyClassChanged(TelemetryPrivacyClass privacyClass);

    const Environment environment_;
    const DiskLog logger_;
    std::shared_ptr<SettingsKeyBacked<TelemetryPrivacyClass>> privacyClass_;
    std::shared_ptr<SettingsKeyBacked<std::optional<std::string>>> anonymousUserID_;
    std::shared_ptr<SettingsKeyBacked<std::optional<std::string>>> anonymousSessionID_;
    std::optional<Cancellable> subscription_; // main queue
    Cancellable optOutObservation_;
    std::atomic<bool> activated_{false};
    const std::shared_ptr<platform::analytics::Configuration> config_;
    std::shared_ptr<SettingsKeyBacked<bool>> submittedCurrentDeviceSetOnce_;
    // Whether this manager ever handed the client its configuration.
    std::atomic<bool> configuredClient_{false};

    WexBase::UnfairLock throttleLock_;
    std::optional<TelemetryPrivacyClass> lastSeenClass_ WEX_GUARDED_BY(throttleLock_);
    std::optional<TelemetryPrivacyClass> throttledClass_ WEX_GUARDED_BY(throttleLock_);
};

} // namespace WexFoundation
