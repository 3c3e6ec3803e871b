#include "media-key-tap/KeyInterceptorService.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "media-key-tap/KeyInterceptorProtocols.hpp"

#include "platform/display/DeviceMonitor.hpp"
#include "platform/inputtap/EvdevTapFactory.hpp"
#include "platform/xpc/XPCError.hpp"


#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace KeyInterceptor {

using platform::xpc::XPCClient;
using platform::xpc::XPCConnectionState;
using platform::xpc::XPCObject;

namespace {

// The message's arguments as the member declares them; refuses anything else.
const XPCObject::Array& checkedArguments(const platform::xpc::XPCMessage& message) {
    if (!KeyInterceptorProtocols::service().acceptsArguments(message.member, message.arguments)) {
        throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalidArguments,
                                      "Unexpected arguments for " + message.member);
    }
    return message.arguments;
}

} // namespace

std::shared_ptr<KeyInterceptorService> KeyInterceptorService::create(Options options) {
    std::shared_ptr<KeyInterceptorService> service(new KeyInterceptorService(std::move(options)));
    service->makeExportedObject();
    return service;
}

KeyInterceptorService::KeyInterceptorService(Options options)
    : logger_(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor"), "Service"),
      options_(std::move(options)),
      trust_(options_.trust ? *options_.trust : KeyInterceptorTrust::system()),
      clock_(options_.clock),
      queue_(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor.service"),
             {.qualityOfService = platform::dispatch::QualityOfService::userInteractive, .clock = &clock_}) {
    if (!options_.tapFactory) options_.tapFactory = std::make_shared<platform::inputtap::EvdevTapFactory>();
}

KeyInterceptorService::~KeyInterceptorService() {
    if (tapController_) tapController_->removeTap();
}

void KeyInterceptorService::makeExportedObject() {
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
    object->handleOneWay(wire::kSetInterceptedKeyTypes, [weak](platform::xpc::XPCMessage& message) {
        const auto& arguments = checkedArguments(message);
        std::vector<std::int64_t> rawValues;
        for (const auto& element : *arguments.at(0).arrayElements()) rawValues.push_back(*element.int64Value());
        if (const auto self = weak.lock()) self->setInterceptedKeyTypes(rawValues);
    });
    object->handle(wire::kCheckAccessibility,
                   [weak](platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
                       const bool prompt = *checkedArguments(message).at(0).boolValue();
                       if (const auto self = weak.lock()) {
                           self->checkAccessibilityPermission(
                               prompt, [reply](std::int64_t status) { reply({XPCObject::int64(status)}); });
                       }
                   });
    object->handle(wire::kFetchStatus, [weak](platform::xpc::XPCMessage& message, platform::xpc::XPCReply reply) {
        checkedArguments(message);
        if (const auto self = weak.lock()) reply({XPCObject::int64(self->fetchStatus())});
    });
    exportedObject_ = std::move(object);
}

const std::shared_ptr<KeyInterceptorController>& KeyInterceptorService::tapController() {
    if (!tapController_) {
        const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
        tapController_ = KeyInterceptorController::create(
            options_.tapFactory,
            [weak](const Press& press) {
                if (const auto self = weak.lock()) self->forwardPress(press);
            },
            clock_);
        tapController_->onTapDisabled = [weak, queue = queue_](platform::inputtap::TapEventType) {
            queue.async([weak] {
                if (const auto self = weak.lock()) self->handleTapDisabled();
            });
        };
        tapController_->onTapInvalidated = [weak, queue = queue_] {
            queue.async([weak] {
                if (const auto self = weak.lock()) self->handleTapInvalidated();
            });
        };
    }
    return tapController_;
}

const std::shared_ptr<KeyInterceptorWatchdog>& KeyInterceptorService::watchdog() {
    if (!watchdog_) {
        const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
        watchdog_ = KeyInterceptorWatchdog::create(
            tapController(),
            [weak] {
                const auto self = weak.lock();
                return self ? self->checkAccessibilityTrust(false) : false;
            },
            [weak, queue = queue_] {
                queue.async([weak] {
                    if (const auto self = weak.lock()) self->reconcileEventTap();
                });
            },
            options_.watchdog);
    }
    return watchdog_;
}

bool KeyInterceptorService::hasHostProxy() const { return hostProxy_.load() != nullptr; }

void KeyInterceptorService::setStatus(KeyInterceptorStatus status) {
    if (status == status_) return;
    status_ = status;
    logger_.notice(fmt::format("Status changed to {}", description(status)));
    if (const auto proxy = hostProxy_.load()) proxy->send(wire::kStatusDidChange, {XPCObject::int64(rawValue(status))});
}

void KeyInterceptorService::reconcileEventTap(DisableCount count) {
    if (stopped_) return;
    const auto& controller = tapController();
    if (hasHostProxy() && !interceptedKeyTypes_.empty()) {
        startAccessibilityMonitoring();
        const bool trusted = checkAccessibilityTrust(false);
        lastKnownAccessibilityTrust_ = trusted;
        if (!trusted) {
            if (tapReinstallTimer_) tapReinstallTimer_->cancel();
            tapReinstallTimer_.reset();
            if (controller->hasTap()) logger_.notice("Accessibility permission revoked, removing event tap");
            controller->removeTap();
            setStatus(KeyInterceptorStatus::waitingForAccessibilityPermission);
            return;
        }
        // A pending re-installation decides when the next tap comes.
        if (tapReinstallTimer_) return;
        if (!controller->hasTap()) {
            try {
                controller->installTap();
            } catch (const InstallError& error) {
                logger_.error(fmt::format("Event tap installation failed: {}", error.errorDescription()));
                setStatus(KeyInterceptorStatus::failed);
                return;
            }
            if (count == DisableCount::reset) tapDisableTimestamps_.clear();
        }
        setStatus(KeyInterceptorStatus::active);
        return;
    }
    stopAccessibilityMonitoring();
    if (tapReinstallTimer_) tapReinstallTimer_->cancel();
    tapReinstallTimer_.reset();
    controller->removeTap();
    setStatus(KeyInterceptorStatus::inactive);
}

bool KeyInterceptorService::checkAccessibilityTrust(bool prompt) {
    const bool api = trust_.accessibilityAPI(prompt);
    const std::int32_t database = trust_.preflight();
    bool changed = false;
    {
        WexBase::UnfairLockGuard guard(trustLock_);
        changed = lastTrustAnswers_ != std::pair{api, database};
        lastTrustAnswers_ = std::pair{api, database};
    }
    if (changed) logger_.notice(fmt::format("Trust answers: Accessibility API {}, tccd {}", api, database));
    if (database == 0) return true;
    if (database == 1 || database == 2) return false;
    return api;
}

void KeyInterceptorService::startAccessibilityMonitoring() {
    if (accessibilityPermissionPollingTimer_) return;
    if (options_.watchInputDevices) {
        const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
        accessibilityChangeObserver_ =
            platform::display::DeviceMonitor::start({"input"}, [weak, queue = queue_](const auto&) {
                queue.async([weak] {
                    const auto self = weak.lock();
                    if (self && self->accessibilityChangeObserver_) self->accessibilityTrustMayHaveChanged();
                });
            });
    }
    schedulePermissionPoll();
}

void KeyInterceptorService::schedulePermissionPoll() {
    const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
    accessibilityPermissionPollingTimer_ = queue_.asyncAfter(kPermissionPollPeriod, [weak] {
        const auto self = weak.lock();
        if (!self || !self->accessibilityPermissionPollingTimer_) return;
        // The next poll first: the check below may stop the watching.
        self->schedulePermissionPoll();
        self->accessibilityTrustMayHaveChanged();
    });
}

void KeyInterceptorService::stopAccessibilityMonitoring() {
    if (accessibilityPermissionPollingTimer_) accessibilityPermissionPollingTimer_->cancel();
    accessibilityPermissionPollingTimer_.reset();
    accessibilityChangeObserver_.reset();
    lastKnownAccessibilityTrust_.reset();
}

void KeyInterceptorService::accessibilityTrustMayHaveChanged() {
    const bool trusted = checkAccessibilityTrust(false);
    if (lastKnownAccessibilityTrust_ == trusted) return;
    logger_.notice(fmt::format("Accessibility permission is now {}", trusted ? "granted" : "revoked"));
    reconcileEventTap();
}

bool KeyInterceptorService::disableCountGivesUp() {
    const auto now = clock_.now();
    // A time point stays while it lies less than the window before now.
    std::erase_if(tapDisableTimestamps_, [&](const auto& time) { return !(time + kDisableWindow > now); });
    const std::size_t earlier = tapDisableTimestamps_.size();
    tapDisableTimestamps_.push_back(now);
    return earlier >= kDisablesTolerated;
}

void KeyInterceptorService::handleTapInvalidated() {
    if (stopped_ || !hasHostProxy() || interceptedKeyTypes_.empty()) return;
    if (disableCountGivesUp()) {
        logger_.error("The system keeps invalidating the event tap, trying again later");
        tapDisableTimestamps_.clear();
        setStatus(KeyInterceptorStatus::failed);
        scheduleTapReinstall();
        return;
    }
    // The new tap answers an invalidation: the count goes on, or a tap that
    // the system keeps invalidating would be replaced for ever.
    reconcileEventTap(DisableCount::keep);
}

void KeyInterceptorService::handleTapDisabled() {
    if (stopped_) return;
    const auto& controller = tapController();
    if (!hasHostProxy() || interceptedKeyTypes_.empty() || !controller->hasTap()) return;
    if (!checkAccessibilityTrust(false)) {
        logger_.notice("Event tap disabled by the system and the Accessibility permission is gone");
        reconcileEventTap();
        return;
    }
    if (disableCountGivesUp()) {
        logger_.error("Event tap keeps getting disabled by the system, removing it and trying again later");
        tapDisableTimestamps_.clear();
        controller->removeTap();
        setStatus(KeyInterceptorStatus::failed);
        scheduleTapReinstall();
        return;
    }
    if (!controller->reEnableTap()) reconcileEventTap();
}

void KeyInterceptorService::scheduleTapReinstall() {
    if (tapReinstallTimer_) tapReinstallTimer_->cancel();
    const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
    tapReinstallTimer_ = queue_.asyncAfter(kReinstallDelay, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        self->tapReinstallTimer_.reset();
        self->reconcileEventTap();
    });
}

void KeyInterceptorService::setInterceptedKeyTypes(const std::vector<std::int64_t>& rawValues) {
    std::set<std::int64_t> accepted;
    for (const auto raw : rawValues) {
        if (mediaKeyTypeFromRawValue(raw)) accepted.insert(raw);
    }
    logger_.notice(fmt::format("Intercepted key types: [{}]", fmt::join(accepted, ", ")));
    interceptedKeyTypes_ = accepted;
    tapController()->setInterceptedKeyTypes(std::move(accepted));
    reconcileEventTap();
}

void KeyInterceptorService::checkAccessibilityPermission(bool prompt, const std::function<void(std::int64_t)>& reply) {
    // Nothing here can prompt: the answer is the same either way.
    const bool trusted = checkAccessibilityTrust(prompt);
    logger_.notice(fmt::format("Accessibility permission check (prompt: {}): {}", prompt, trusted));
    reconcileEventTap();
    reply(rawValue(status_));
}

std::int64_t KeyInterceptorService::fetchStatus() const { return rawValue(status_); }

void KeyInterceptorService::attach(std::shared_ptr<XPCClient> hostConnection) {
    if (stopped_) {
        hostConnection->invalidate();
        return;
    }
    if (hostConnection_) {
        logger_.error("Replacing existing host connection");
        const auto previous = hostConnection_;
        previous->invalidate();
        hostConnectionEnded(previous);
    }
    const std::weak_ptr<KeyInterceptorService> weak = weak_from_this();
    // Lost (the host left) and failed (never reached) both end the connection.
    connectionObservations_.push_back(
        // The connection weakly: it owns this observer.
        hostConnection->observeState([weak, connection = std::weak_ptr(hostConnection)](XPCConnectionState state) {
            if (state != XPCConnectionState::disconnected && state != XPCConnectionState::failed) return;
            const auto self = weak.lock();
            // A connection nobody holds any more is not the attached one.
            if (const auto ended = connection.lock(); self && ended) self->hostConnectionEnded(ended);
        }));
    hostConnection_ = hostConnection;
    // Connecting waits for the host's answer, bounded by the connection's
    // time-out; nothing else runs on this queue meanwhile.
    hostConnection->connect();
    std::shared_ptr<const platform::xpc::XPCRemoteObject> proxy;
    if (auto object = hostConnection->serviceObject()) {
        proxy = std::make_shared<const platform::xpc::XPCRemoteObject>(std::move(*object));
    } else {
        logger_.error("Host proxy error: the host connection was not made");
    }
    if (proxy) {
        const auto reached = std::exchange(options_.hostReached, {});
        if (reached && !reached()) {
            logger_.error("The agent is ending: the host connection is not used");
            proxy.reset();
        }
    }
    hostProxy_.store(proxy);
    tapController()->setHostConnected(proxy != nullptr);
    logger_.notice("Attached to host connection");
    watchdog()->start();
    reconcileEventTap();
    // Also when nothing changed; when the reconcile changed the status, the
    // host hears the new status twice. Kept: the host may count on a first
    // report at every attachment.
    if (proxy) proxy->send(wire::kStatusDidChange, {XPCObject::int64(rawValue(status_))});
}

void KeyInterceptorService::hostConnectionEnded(const std::shared_ptr<XPCClient>& connection) {
    if (!hostConnection_ || hostConnection_ != connection) return;
    logger_.notice("Host connection ended");
    const auto& controller = tapController();
    controller->setHostConnected(false);
    controller->setInterceptedKeyTypes({});
    interceptedKeyTypes_.clear();
    hostConnection_.reset();
    hostProxy_.store(nullptr);
    reconcileEventTap();
    if (onHostConnectionEnded) onHostConnectionEnded();
}

bool KeyInterceptorService::stop(std::chrono::milliseconds tapBound) {
    stopped_ = true;
    onHostConnectionEnded = {};
    const bool tapEnded = tapController_ ? tapController_->stop(tapBound) : true;
    if (!tapEnded) logger_.fault("The event tap thread did not end");
    if (watchdog_) watchdog_->stop();
    accessibilityChangeObserver_.reset();
    if (accessibilityPermissionPollingTimer_) accessibilityPermissionPollingTimer_->cancel();
    accessibilityPermissionPollingTimer_.reset();
    if (tapReinstallTimer_) tapReinstallTimer_->cancel();
    tapReinstallTimer_.reset();
    // The observations first: ending the connection here is no host leaving.
    connectionObservations_.clear();
    hostProxy_.store(nullptr);
    if (const auto connection = std::exchange(hostConnection_, nullptr)) connection->invalidate();
    return tapEnded;
}

void KeyInterceptorService::stopIntercepting() {
    // tapController_ is made on the queue; here it is only read once made.
    const auto controller = tapController_;
    if (!controller) return;
    controller->setHostConnected(false);
    controller->setInterceptedKeyTypes({});
    controller->removeTap();
}

void KeyInterceptorService::forwardPress(const Press& press) {
    const auto proxy = hostProxy_.load();
    if (!proxy) return;
    // One-way: the tap thread never waits for the host.
    proxy->send(wire::kMediaKeyPressed, {XPCObject::int64(rawValue(press.keyType)), XPCObject::boolean(press.isRepeat),
                               XPCObject::uint64(press.modifierFlags), XPCObject::uint64(press.keyboardIdentifier),
                               XPCObject::boolean(press.isDedicatedKey)});
}

} // namespace KeyInterceptor
