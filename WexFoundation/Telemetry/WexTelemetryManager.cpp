/*
 * Carries a signal from the caller's thread to the analytics client in two stages. The first reads
 * the consent class, filters the signal down to a name and a text payload, and queues those; the
 * second, on the main queue, sets up the client if needed, tests consent again and sends. Consent
 * changes come back through two observers: one discards what the client still holds after an
 * opt-out, the other, present only after activate(), passes a throttle and ends in an opt-in
 * signal or a recorded opt-out. Queued blocks and observers hold the manager weakly, so none of
 * them keeps it alive.
 */
#include "WexFoundation/Telemetry/WexTelemetryManager.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Telemetry/AnalyticsTelemetrySignals.hpp"
#include "WexFoundation/Telemetry/DeviceTelemetryValues.hpp"
#include "WexFoundation/Telemetry/TelemetryDeviceSignals.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UUID.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/host/ProcessName.hpp"

#include "wexlo/BuildSettings.hpp"

#include <chrono>

namespace WexFoundation {

namespace {

constexpr auto kPrivacyClassThrottle = std::chrono::milliseconds(500);

// Shared by the consent class, the user identifier and the submitted flag, which follow the user;
// the session identifier is kept in the app group scope alone.
std::vector<SettingsScope> telemetryCloudScopes() { return {SettingsScope::cloud(), SettingsScope::appGroup()}; }

// The stored text when it is a UUID.
std::optional<WexBase::UUID> storedUUID(const std::optional<std::string>& text) {
    // Text that does not parse counts as absent, so configureClient() treats a malformed stored
    // session like a missing one.
    return text ? WexBase::UUID::fromString(*text) : std::nullopt;
}

} // namespace

const std::string& WexTelemetryManager::applicationIdentifier() {
    static const std::string identifier = "3D9F2A61-7C4E-4B08-9E15-A6C3F0D72B94";
    return identifier;
}

const std::string& WexTelemetryManager::relayURL() {
    static const std::string url = std::string("https://") + wexlo::build::analyticsRelayHost + "/t";
    return url;
}

WexTelemetryManager::Environment WexTelemetryManager::Environment::process(
    std::shared_ptr<CompositeKeyValueStore> store, std::shared_ptr<DeviceDescriptionsStorageManager> registry) {
    // The rememberedDevices closure owns the registry, so the manager keeps it alive;
    // hearDevicesAddedTo() therefore captures the manager weakly, or the two would hold each
    // other.
    return {.store = std::move(store),
            .client = platform::analytics::sharedClient(),
            .roles = ProcessRoles::current(),
            .rememberedDevices = [registry = std::move(registry)] { return registry->devices(); },
            .relayURL = WexTelemetryManager::relayURL()};
}

// environment_ is declared first and so initialized first; the later initializers must read the
// store and relay URL from the member, because the parameter has already been moved from.
WexTelemetryManager::WexTelemetryManager(Environment environment)
    : environment_(std::move(environment)),
      logger_(BuildIdentity::identifier("WexFoundation"), "Telemetry"),
      privacyClass_(SettingsKeyBacked<TelemetryPrivacyClass>::make(
          TelemetryPrivacyClass::classE, SettingsKey::telemetryPrivacyClass, telemetryCloudScopes(), environment_.store)),
      anonymousUserID_(SettingsKeyBacked<std::optional<std::string>>::make(
          std::nullopt, SettingsKey::anonymousUserID, telemetryCloudScopes(), environment_.store)),
      anonymousSessionID_(SettingsKeyBacked<std::optional<std::string>>::make(
          std::nullopt, SettingsKey::anonymousSessionID, {SettingsScope::appGroup()}, environment_.store)),
      config_(std::make_shared<platform::analytics::Configuration>(applicationIdentifier(), std::nullopt,
                                                                  environment_.relayURL, std::nullopt)),
      submittedCurrentDeviceSetOnce_(SettingsKeyBacked<bool>::make(
          false, SettingsKey::telemetrySubmittedCurrentDeviceSetOnce, telemetryCloudScopes(), environment_.store)) {}

// Two steps, because weak_from_this() yields an empty pointer until a shared_ptr owns the object:
// the observer that start() installs would do nothing if it were set up in the constructor.
std::shared_ptr<WexTelemetryManager> WexTelemetryManager::make(Environment environment) {
    std::shared_ptr<WexTelemetryManager> manager(new WexTelemetryManager(std::move(environment)));
    manager->start();
    return manager;
}

void WexTelemetryManager::start() {
    // In every process: an opt-out, wherever it was made, drops what the
    // client has not sent yet.
    optOutObservation_ = privacyClass_->observeAfterChange([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->privacyClass() != TelemetryPrivacyClass::classE) return;
        if (self->configuredClient_) self->environment_.client->discardPendingSignals();
    });
}

WexTelemetryManager::~WexTelemetryManager() = default;

bool WexTelemetryManager::isTelemetryEnabled() const { return privacyClass() != TelemetryPrivacyClass::classE; }

void WexTelemetryManager::setTelemetryEnabled(bool enabled) {
    setPrivacyClass(enabled ? TelemetryPrivacyClass::classB : TelemetryPrivacyClass::classE);
}

void WexTelemetryManager::activate() {
    if (activated_) return;
    // Activation comes before the subscription, both in one main-queue block. If the user is opted
    // out now, only the subscription takes effect, and a later opt-in signal configures the client
    // through send().
    platform::dispatch::mainQueue().async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        self->activateIfOptedIn();
        self->subscribeToPrivacyClass();
    });
}

void WexTelemetryManager::signal(const TrustedTelemetrySignal& signal) {
    // Opting out sends nothing, not even the opt-out itself.
    if (dynamic_cast<const AnalyticsOptOutTelemetrySignal*>(&signal) != nullptr) {
        recordOptOut();
        return;
    }
    // Read once, so that the opt-out test and the payload filter work from the same class even if
    // the setting changes meanwhile.
    const auto privacyClass = this->privacyClass();
    if (privacyClass == TelemetryPrivacyClass::classE) return;
    std::string name = signal.name();
    if (!signal.isAllowedFromCurrentProcess()) return;
    auto payload = signal.generatePayload(privacyClass).payload();
    if (!payload) return;
    // Only the name and the filtered texts are captured: the signal is the caller's reference and
    // may be gone when the block runs.
    platform::dispatch::mainQueue().async(
        [weak = weak_from_this(), name = std::move(name), payload = std::move(*payload)] {
            if (const auto self = weak.lock()) self->send(name, payload);
        });
}

void WexTelemetryManager::signalDeviceAdded(const DeviceDescription& description) {
    TelemetryDeviceAddedSignal added;
    added.insert(telemetryValues(description));
    signal(added);
}

void WexTelemetryManager::hearDevicesAddedTo(DeviceDescriptionsStorageManager& registry) {
    registry.setDeviceAddedSignal([weak = weak_from_this()](const DeviceDescription& description) {
        if (const auto self = weak.lock()) self->signalDeviceAdded(description);
    });
}

platform::analytics::Parameters WexTelemetryManager::enrich(const std::string&, const std::optional<std::string>&,
                                                            std::optional<double>) {
    return {{"process", platform::host::currentProcessName()}};
}

void WexTelemetryManager::send(const std::string& name, const TelemetryPayload& payload) {
    // Must come before the session test below, since configuring the client may be what creates
    // the session.
    activateIfOptedIn();
    // The class is tested again here: a signal scheduled before an opt-out
    // stops now.
    if (privacyClass() == TelemetryPrivacyClass::classE || !anonymousSessionID()) return;
    environment_.client->send(name, payload);
}

void WexTelemetryManager::activateIfOptedIn() {
    if (privacyClass() == TelemetryPrivacyClass::classE || activated_) return;
    // Set before the steps below, so the sends that submitExistingDeviceSet() queues find
    // activation done and do not start it again.
    activated_ = true;
    configureClient();
    submitExistingDeviceSet();
}

void WexTelemetryManager::configureClient() {
    std::optional<WexBase::UUID> session;
    if (environment_.roles.wexloHelper) {
        // Each configuration of the helper starts a session that the
        // computer's other processes share.
        session = WexBase::UUID();
        anonymousSessionID_->setWrappedValue(session->uuidString());
    } else {
        session = storedUUID(anonymousSessionID());
        if (!session && environment_.roles.wexloSettingsApp) {
            session = WexBase::UUID();
            anonymousSessionID_->setWrappedValue(session->uuidString());
        }
        // Another process joins the helper's or settings application's
        // session, and without one it stays unconfigured.
        if (!session) return;
    }
    environment_.client->initialize(config_);
    configuredClient_ = true;
    config_->setSessionID(*session);
    // Passed as a weak pointer, because the manager owns config_ and a strong one would form a
    // cycle.
    config_->setMetadataEnrichers({weak_from_this()});

    // The user identifier is made once and then reused from the settings, unlike the helper's
    // session, which is new at each configuration. This point is reached only with a session in
    // hand.
    auto user = anonymousUserID();
    if (!user) {
        user = WexBase::UUID().uuidString();
        anonymousUserID_->setWrappedValue(user);
    }
    environment_.client->setDefaultUser(*user);
}

void WexTelemetryManager::submitExistingDeviceSet() {
    if (submittedCurrentDeviceSetOnce() || !environment_.roles.wexloHelper) return;
    // Set before anything is sent: once per user, across the user's computers.
    submittedCurrentDeviceSetOnce_->setWrappedValue(true);
    if (!environment_.rememberedDevices) return;
    // signal() only queues, so these go out after the block running now; a signal whose send()
    // triggered the activation goes ahead of them.
    for (const auto& description : environment_.rememberedDevices()) {
        TelemetryExistingDeviceSignal existing;
        existing.insert(telemetryValues(description));
        signal(existing);
    }
}

void WexTelemetryManager::subscribeToPrivacyClass() {
    if (subscription_) return;
    {
        WexBase::UnfairLockGuard guard(throttleLock_);
        // Seeded before observing, so a notification that repeats the current class is dropped as
        // no change.
        lastSeenClass_ = privacyClass();
    }
    // observe() without initialize skips the value current now.
    subscription_ = privacyClass_->observe({}, [weak = weak_from_this()](const TelemetryPrivacyClass& privacyClass) {
        if (const auto self = weak.lock()) self->privacyClassChanged(privacyClass);
    });
}

void WexTelemetryManager::privacyClassChanged(TelemetryPrivacyClass privacyClass) {
    WexBase::UnfairLockGuard guard(throttleLock_);
    // Repeats are dropped before the throttle, not after it: classB to classC
    // and back to classB inside one window delivers classB again, and with it
    // a second opt-in, as intended.
    if (lastSeenClass_ == privacyClass) return;
    lastSeenClass_ = privacyClass;
    // Must be read before the next line fills throttledClass_, whose having a value is what marks
    // a window as open. Example: classB at 0 ms opens a window, classE at 200 ms only replaces the
    // value, and at 500 ms classE alone is delivered.
    const bool windowOpen = throttledClass_.has_value();
    throttledClass_ = privacyClass;
    if (windowOpen) return;
    // The first change opens a window; its end delivers the latest class.
    platform::dispatch::mainQueue().asyncAfter(kPrivacyClassThrottle, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        std::optional<TelemetryPrivacyClass> latest;
        {
            WexBase::UnfairLockGuard windowGuard(self->throttleLock_);
            // Taking the value also closes the window, so the next change opens a new one. The
            // lock is released before delivery, which runs signal() or recordOptOut().
            latest = std::exchange(self->throttledClass_, std::nullopt);
        }
        if (latest) self->receivePrivacyClass(*latest);
    });
}

void WexTelemetryManager::receivePrivacyClass(TelemetryPrivacyClass privacyClass) {
    if (privacyClass != TelemetryPrivacyClass::classE) {
        // Goes through signal(), which reads the stored class again: if consent was withdrawn
        // after the window closed, nothing is sent.
        signal(AnalyticsOptInTelemetrySignal(environment_.roles));
    } else {
        recordOptOut();
    }
}

void WexTelemetryManager::recordOptOut() {
    logger_.log("Recording opt-out");
    platform::dispatch::mainQueue().async([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        // configuredClient_ stays true once set, while activated_ is cleared below; the discard
        // therefore still reaches a client configured before an earlier opt-out, and a client that
        // was given no configuration is left alone.
        if (self->configuredClient_) self->environment_.client->discardPendingSignals();
        // A later opt-in configures the client again.
        self->activated_ = false;
    });
}

} // namespace WexFoundation
