/*
 * Turns BlueZ adapter, device and service events into a central's state and a stream of
 * advertisements. Public calls record the wanted request under stateLock and post to the bus
 * thread, where refresh() works out the state and reconcile() moves from the running scan mode to
 * the wanted one through leave() and enter(). Scanning uses a registered advertisement monitor
 * where the adapter offers one, otherwise discovery, either continuous or in timed windows. Device
 * events and monitor callbacks meet in report(), which filters, remembers the address and sends to
 * the observers. Fields read by other threads sit behind stateLock; the rest belong to the bus
 * thread.
 */
#include "platform/bluetooth/le/BluezCentral.hpp"

#include "platform/bluetooth/Rfkill.hpp"
#include "platform/bluetooth/detail/StateDelivery.hpp"
#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/bluetooth/le/BluezReports.hpp"
#include "platform/bluetooth/le/PeripheralTable.hpp"
#include "platform/bluetooth/le/SharedDiscovery.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <set>

namespace platform::bluetooth::le {

using platform::dispatch::Clock;

namespace {

constexpr const char* kMonitorManager = "org.bluez.AdvertisementMonitorManager1";
constexpr const char* kMonitor = "org.bluez.AdvertisementMonitor1";

// In windows mode discovery alternates between on and off, so the mode stays windows during the
// pause as well. Idle means this central has nothing running on the bus.
enum class Mode { idle, monitor, windows, continuous };

const char* modeName(Mode mode) {
    switch (mode) {
    case Mode::monitor: return "monitor";
    case Mode::windows: return "windows";
    case Mode::continuous: return "continuous";
    case Mode::idle: break;
    }
    return "idle";
}

// An empty outcome means the call succeeded, so it is tested before its code is read.
bool isAccessDenied(const CallOutcome& outcome) {
    return outcome && (outcome->code == BluezCallError::Code::notAuthorized ||
                       outcome->code == BluezCallError::Code::notPermitted);
}

const platform::log::Logger& logger() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezCentral");
    return log;
}

using Pattern = sdbus::Struct<std::uint8_t, std::uint8_t, std::vector<std::uint8_t>>;

// Each pattern is a start offset, a data type and the bytes to match there. The two-byte prefix
// added for acceptOtherTypes also covers both three-byte ones. reconcile() compares the list with
// the registered one, so the order must stay fixed for a given request.
std::vector<Pattern> monitorPatterns(const ScanRequest& request) {
    constexpr std::uint8_t manufacturerData = 0xFF;
    std::vector<Pattern> patterns{Pattern{std::uint8_t{0}, manufacturerData, std::vector<std::uint8_t>{0x4C, 0x00, 0x07}}};
    if (request.acceptFindMy) patterns.push_back(Pattern{std::uint8_t{0}, manufacturerData, std::vector<std::uint8_t>{0x4C, 0x00, 0x12}});
    if (request.acceptOtherTypes) patterns.push_back(Pattern{std::uint8_t{0}, manufacturerData, std::vector<std::uint8_t>{0x4C, 0x00}});
    return patterns;
}

} // namespace

// Shared ownership lets timers, bus replies and exported methods hold weak pointers: work that
// arrives after the central has gone finds nothing to lock and returns.
struct BluezCentral::Impl : std::enable_shared_from_this<Impl> {
    std::shared_ptr<BluezObjectManager> bluez;
    std::shared_ptr<SharedDiscovery> discovery;
    BluezCentralOptions options;
    std::unique_ptr<PeripheralTable> peripherals;
    std::optional<Clock> clock;
    WexBase::Cancellable bluezToken;

    // Read from any thread.
    mutable WexBase::UnfairLock stateLock;
    CentralState centralState WEX_GUARDED_BY(stateLock) = CentralState::unknown;
    std::optional<ScanRequest> request WEX_GUARDED_BY(stateLock);
    Mode mode WEX_GUARDED_BY(stateLock) = Mode::idle;
    // Counts calls to the monitor object that did not come from BlueZ's owner. It is raised on the
    // bus thread and read from any thread, hence the lock.
    std::size_t refusedMonitorCalls WEX_GUARDED_BY(stateLock) = 0;

    // The state's observers: each sees each value once, in order.
    detail::StateDelivery<CentralState> stateDelivery{CentralState::unknown};
    detail::Subscribers<Advertisement> advertisementObservers;

    // Bus thread only.
    bool sawService = false;
    // Set once BlueZ has stayed absent for the whole grace time. It turns resetting into
    // unsupported, until the service is present again.
    bool resettingExpired = false;
    // Set when BlueZ refuses discovery for lack of rights. It holds the state at unauthorized
    // until the service or an adapter changes.
    bool discoveryDenied = false;
    std::string adapterPath;
    bool discoveryOn = false;
    // True in the pause of an aggressive scan, when wantedMode() falls back to the monitor or
    // windows.
    bool aggressiveResting = false;
    bool monitorRegistered = false;
    // Raised at each registration and unregistration, so that a late reply to an earlier
    // RegisterMonitor can be told apart and ignored.
    std::uint64_t registrationSerial = 0;
    // Sticky: after a failed export, a failed registration or a release by BlueZ, scanning stays
    // with windows until the adapter path changes.
    bool monitorFailed = false;
    std::vector<Pattern> registeredPatterns;
    std::unique_ptr<sdbus::IObject> monitorRoot;
    std::unique_ptr<sdbus::IObject> monitorObject;
    // Paths the monitor has found and not yet lost; the refresh timer runs while there are some.
    std::set<std::string> presentDevices;
    std::map<std::string, WexBase::UUID> peripheralByPath;

    // An id of zero means nothing is pending. The serial marks the latest arming, so work already
    // queued for an earlier one can be recognised.
    struct Timer {
        Clock::TimerId id = 0;
        std::uint64_t serial = 0;
    };
    Timer windowTimer, aggressiveTimer, refreshTimer, resettingTimer;

    // Arms a timer whose work runs on the bus thread unless disarmed first.
    void arm(Timer& timer, Clock::Duration delay, std::function<void(Impl&)> work) {
        // Raises the serial once, and the next line raises it again. From serial 0, arming gives
        // 2; a later disarm makes it 3, so work queued with 2 is dropped on the bus thread.
        disarm(timer);
        const auto serial = ++timer.serial;
        Timer* slot = &timer;
        timer.id = clock->schedule(clock->now() + delay, [weak = weak_from_this(), slot, serial, work] {
            auto self = weak.lock();
            if (!self) return;
            // Refused only once the object manager closed, when nothing is left to run.
            (void)self->bluez->post([weak, slot, serial, work] {
                auto self = weak.lock();
                if (!self || slot->serial != serial) return;
                // Cleared before the work runs, because the work may arm the same timer again or
                // test the id to see whether one is pending.
                slot->id = 0;
                work(*self);
            });
        });
    }

    // Cancelling the clock alone is not enough: the timer may have fired already and its work be
    // waiting on the bus thread. The raised serial stops that work.
    void disarm(Timer& timer) {
        ++timer.serial;
        if (timer.id) clock->cancel(timer.id);
        timer.id = 0;
    }

    // --- state ---------------------------------------------------------

    std::optional<BluezAdapter> chosenAdapter() const {
        auto adapters = bluez->adapters();
        if (adapters.empty()) return std::nullopt;
        return adapters.front(); // ordered by path
    }

    // The order of checks decides which state wins. A missing service counts as resetting only if
    // it was seen before, and a refused discovery hides the adapter's power. A block through
    // rfkill gives poweredOff even when the adapter reports itself powered.
    CentralState computeState() {
        switch (bluez->status()) {
        case ServiceStatus::accessDenied: return CentralState::unauthorized;
        case ServiceStatus::unknown: return sawService ? CentralState::resetting : CentralState::unknown;
        case ServiceStatus::absent:
            return sawService && !resettingExpired ? CentralState::resetting : CentralState::unsupported;
        case ServiceStatus::present: break;
        }
        if (discoveryDenied) return CentralState::unauthorized;
        const auto adapter = chosenAdapter();
        if (!adapter) return CentralState::unsupported;
        if (isBluetoothBlocked(options.rfkillRoot)) return CentralState::poweredOff;
        return adapter->powered ? CentralState::poweredOn : CentralState::poweredOff;
    }

    // Recomputes everything from the object manager's current view, so it can be called after any
    // event and more than once. It must run on the bus thread.
    void refresh() {
        const auto status = bluez->status();
        if (status == ServiceStatus::present) {
            sawService = true;
            resettingExpired = false;
            disarm(resettingTimer);
        } else if (status == ServiceStatus::absent && sawService && !resettingExpired && !resettingTimer.id) {
            // Armed once per absence: further events during the grace time find the id set and do
            // not extend it. When it runs out, the second refresh() yields unsupported instead of
            // resetting.
            arm(resettingTimer, options.resettingGrace, [](Impl& self) {
                self.resettingExpired = true;
                self.refresh();
            });
        }
        const auto adapter = chosenAdapter();
        const auto path = adapter ? adapter->path : std::string();
        if (path != adapterPath) {
            // Another adapter (or none): what ran on the old one is gone, and
            // the new one may take a monitor where the old one did not.
            forgetScanning();
            monitorFailed = false;
            adapterPath = path;
        }
        const auto next = computeState();
        {
            WexBase::UnfairLockGuard lock(stateLock);
            // Stored before the observers are told, so an observer that calls state() does not
            // read the older value.
            centralState = next;
        }
        if (stateDelivery.update(next)) {
            logger().notice("Central state: " + rawValue(next));
            // Scanning is dropped without bus calls, which also sets the mode to idle. When power
            // returns, reconcile() therefore sees a difference and starts again from the request,
            // which is kept.
            if (next != CentralState::poweredOn) forgetScanning();
        }
        stateDelivery.deliver();
        reconcile();
    }

    // --- scanning ------------------------------------------------------

    Mode wantedMode() {
        // Request and state are copied under one lock so that the decision rests on a matching
        // pair.
        std::optional<ScanRequest> wanted;
        CentralState current;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            wanted = request;
            current = centralState;
        }
        if (!wanted || current != CentralState::poweredOn || adapterPath.empty()) return Mode::idle;
        // No monitor pattern matches every advertisement.
        if (wanted->everyAdvertiser) return Mode::continuous;
        // lowPower overrides aggressive. In the resting phase the choice falls through to the
        // monitor or windows, so scanning goes on at a lower rate rather than stopping.
        if (wanted->aggressive && !wanted->lowPower && !aggressiveResting) return Mode::continuous;
        const auto adapter = chosenAdapter();
        // An adapter that lists no supported types is still tried; if registration then fails,
        // monitorFailed leads to windows.
        const bool canMonitor = adapter && adapter->hasMonitorManager && !monitorFailed &&
                                (adapter->supportedMonitorTypes.empty() ||
                                 std::find(adapter->supportedMonitorTypes.begin(), adapter->supportedMonitorTypes.end(),
                                           "or_patterns") != adapter->supportedMonitorTypes.end());
        return canMonitor ? Mode::monitor : Mode::windows;
    }

    // Does nothing when the right mode already runs, so callers may invoke it freely. The old mode
    // is left before the new one is entered.
    void reconcile() {
        const auto wanted = wantedMode();
        Mode current;
        std::optional<ScanRequest> wantedRequest;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            current = mode;
            wantedRequest = request;
        }
        // Staying in monitor mode still needs a new registration if the patterns differ. If
        // acceptFindMy is switched on, for example, the list grows from one pattern to two, and
        // the monitor is left and entered again.
        const bool patternsChanged = wanted == Mode::monitor && monitorRegistered && wantedRequest &&
                                     !(monitorPatterns(*wantedRequest) == registeredPatterns);
        if (wanted == current && !patternsChanged) return;
        leave(current);
        {
            WexBase::UnfairLockGuard lock(stateLock);
            // Set before enter(), because registerMonitor() may call reconcile() from inside it
            // when the export fails. That nested call must see monitor as the current mode to move
            // on to windows.
            mode = wanted;
        }
        logger().debug(std::string("Scan mode: ") + modeName(wanted));
        enter(wanted);
    }

    void enter(Mode next) {
        switch (next) {
        case Mode::idle: return;
        case Mode::continuous: return startDiscovery();
        case Mode::windows: return openWindow();
        case Mode::monitor: return registerMonitor();
        }
    }

    // The window timer goes first, or a pending one would reopen discovery after the mode has
    // changed. In the pause between windows, stopDiscovery() finds discoveryOn false and makes no
    // call.
    void leave(Mode previous) {
        disarm(windowTimer);
        if (previous == Mode::monitor) unregisterMonitor();
        if (previous == Mode::continuous || previous == Mode::windows) stopDiscovery();
    }

    // Forgets what ran on an adapter or daemon that is gone, without calls.
    void forgetScanning() {
        // The aggressive timer is left running, since its phases follow the request and not the
        // adapter.
        disarm(windowTimer);
        disarm(refreshTimer);
        discoveryOn = false;
        discovery->forget(this);
        monitorRegistered = false;
        presentDevices.clear();
        WexBase::UnfairLockGuard lock(stateLock);
        mode = Mode::idle;
    }

    void startDiscovery() {
        if (adapterPath.empty()) return;
        discoveryOn = true;
        // Shared with the other centrals of this client: BlueZ keeps one
        // discovery and one filter per bus connection.
        discovery->want(this, adapterPath, [weak = weak_from_this()](const CallOutcome& outcome) {
            auto self = weak.lock();
            if (!self) return;
            // A discovery that is already in progress serves the scan, so that outcome is not
            // logged as a failure.
            if (outcome && outcome->code != BluezCallError::Code::inProgress) {
                logger().error("Starting discovery failed: " + outcome->name);
            }
            self->afterDiscoveryCall(outcome);
        });
    }

    // Called for successes too, which isAccessDenied() turns away. On the first refusal, refresh()
    // moves the state to unauthorized and thereby ends scanning.
    void afterDiscoveryCall(const CallOutcome& outcome) {
        if (!isAccessDenied(outcome) || discoveryDenied) return;
        discoveryDenied = true;
        refresh();
    }

    void stopDiscovery() {
        if (!discoveryOn || adapterPath.empty()) return;
        discoveryOn = false;
        discovery->release(this);
    }

    // Reads lowPower anew at each window. Switching it while in windows mode changes no mode, so
    // the new lengths apply from the next window on.
    void openWindow() {
        bool lowPower = false;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            lowPower = request && request->lowPower;
        }
        const auto window = lowPower ? options.lowPowerWindow : options.window;
        const auto period = lowPower ? options.lowPowerPeriod : options.period;
        startDiscovery();
        arm(windowTimer, window, [window, period](Impl& self) {
            self.stopDiscovery();
            // The pause is what remains of the period: a window of 2 s in a period of 10 s leaves
            // 8 s without discovery. Both halves share windowTimer, so one disarm ends the cycle.
            self.arm(self.windowTimer, period - window, [](Impl& self) { self.openWindow(); });
        });
    }

    // Aggressive scans alternate between continuous discovery and rest.
    void armAggressivePhase() {
        arm(aggressiveTimer, aggressiveResting ? options.aggressiveOff : options.aggressiveOn, [](Impl& self) {
            // Flipped before arming, so that the next timer takes the length of the phase now
            // beginning.
            self.aggressiveResting = !self.aggressiveResting;
            self.armAggressivePhase();
            self.reconcile();
        });
    }

    // --- advertisement monitor ------------------------------------------

    bool callFromOwner(const sdbus::MethodCall& call) {
        // Other clients on the bus can also call an exported object, so the sender is compared
        // with the bus name that currently owns the service. A refusal is counted, and answered
        // only if a reply is expected.
        if (call.getSender() == bluez->serviceOwner()) return true;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            ++refusedMonitorCalls;
        }
        if (!call.doesntExpectReply()) {
            try {
                call.createErrorReply(sdbus::Error("org.freedesktop.DBus.Error.AccessDenied", "Not from org.bluez")).send();
            } catch (const sdbus::Error&) {
            }
        }
        return false;
    }

    void acknowledge(const sdbus::MethodCall& call) {
        if (call.doesntExpectReply()) return;
        try {
            call.createReply().send();
        } catch (const sdbus::Error&) {
        }
    }

    // Exports the root (with its object manager) and the monitor object.
    bool exportMonitor() {
        // The handlers hold a weak pointer because the central owns the objects that own the
        // handlers; a strong one would form a cycle and keep both alive.
        const auto weak = weak_from_this();
        try {
            auto& connection = bluez->connection();
            monitorRoot = sdbus::createObject(connection, options.monitorPath);
            monitorRoot->addObjectManager();
            monitorRoot->finishRegistration();
            monitorObject = sdbus::createObject(connection, options.monitorPath + "/patterns");
            // Each call is checked against BlueZ's owner before anything else;
            // calls that arrive while no registration stands are only answered.
            const auto method = [this, weak](const char* name, bool takesDevice,
                                             std::function<void(Impl&, const std::string&)> action) {
                // The helper uses this only while exportMonitor() runs; the registered handler
                // captures the weak pointer instead.
                monitorObject->registerMethod(
                    kMonitor, name, takesDevice ? "o" : "", "", [weak, action, takesDevice](sdbus::MethodCall call) {
                        auto self = weak.lock();
                        if (!self || !self->callFromOwner(call)) return;
                        if (!self->monitorRegistered) return self->acknowledge(call);
                        sdbus::ObjectPath device;
                        if (takesDevice) {
                            try {
                                call >> device;
                            } catch (const sdbus::Error&) {
                                return;
                            }
                        }
                        // The reply goes out before the action, which may itself make bus calls,
                        // as Release does when it changes the mode.
                        self->acknowledge(call);
                        action(*self, device);
                    });
            };
            method("Release", false, [](Impl& self, const std::string&) { self.monitorReleased(); });
            method("Activate", false, [](Impl&, const std::string&) { logger().debug("Monitor active"); });
            method("DeviceFound", true, [](Impl& self, const std::string& device) { self.deviceFound(device); });
            method("DeviceLost", true, [](Impl& self, const std::string& device) { self.deviceLost(device); });
            monitorObject->registerProperty(kMonitor, "Type", "s",
                                            [](sdbus::PropertyGetReply& reply) { reply << std::string("or_patterns"); });
            monitorObject->registerProperty(kMonitor, "Patterns", "a(yyay)", [weak](sdbus::PropertyGetReply& reply) {
                auto self = weak.lock();
                reply << (self ? self->registeredPatterns : std::vector<Pattern>{});
            });
            monitorObject->finishRegistration();
            return true;
        } catch (const sdbus::Error& error) {
            logger().error("Cannot export the advertisement monitor: " + error.getMessage());
            // Both are cleared so that a half-built export is not taken for a usable one:
            // registerMonitor() tests monitorObject alone.
            monitorObject.reset();
            monitorRoot.reset();
            return false;
        }
    }

    void registerMonitor() {
        std::optional<ScanRequest> current;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            current = request;
        }
        if (!current || adapterPath.empty()) return;
        // Set before the call, since the Patterns property reads this list when BlueZ asks for it.
        registeredPatterns = monitorPatterns(*current);
        const auto weak = weak_from_this();
        // The objects stay exported for the central's life (BlueZ reads the
        // patterns at each registration): a call being served may be the one
        // that makes us register again.
        if (!monitorObject && !exportMonitor()) {
            monitorFailed = true;
            return reconcile();
        }
        const auto serial = ++registrationSerial;
        bluez->call(
            adapterPath, kMonitorManager, "RegisterMonitor",
            [path = options.monitorPath](sdbus::MethodCall& call) { call << sdbus::ObjectPath(path); },
            [weak, serial](const CallOutcome& outcome) {
                auto self = weak.lock();
                // With a first registration at serial 1, changing the patterns unregisters (2) and
                // registers again (3). A failure reply carrying 1 is then ignored and does not
                // condemn the newer monitor.
                if (!self || serial != self->registrationSerial || !outcome) return;
                logger().error("RegisterMonitor failed: " + outcome->name);
                self->monitorFailed = true;
                self->reconcile();
            });
        // Counted as registered from the call on, so that leaving unregisters.
        monitorRegistered = true;
    }

    void unregisterMonitor() {
        ++registrationSerial;
        disarm(refreshTimer);
        presentDevices.clear();
        if (monitorRegistered && !adapterPath.empty()) {
            // No reply handler is given: the monitor counts as gone whatever BlueZ answers.
            bluez->call(adapterPath, kMonitorManager, "UnregisterMonitor",
                        [path = options.monitorPath](sdbus::MethodCall& call) { call << sdbus::ObjectPath(path); }, nullptr);
        }
        monitorRegistered = false;
    }

    void monitorReleased() {
        logger().notice("Monitor released by BlueZ; scanning in windows");
        monitorFailed = true;
        reconcile();
    }

    void deviceFound(const std::string& path) {
        // Kept even if the object manager does not know the device yet; the refresh looks it up
        // again later.
        presentDevices.insert(path);
        const auto device = bluez->device(path);
        if (device && device->address) logger().debug("Monitor found " + device->address->shortened());
        if (device) report(*device, false);
        if (!refreshTimer.id) armRefresh();
    }

    void deviceLost(const std::string& path) {
        presentDevices.erase(path);
        if (presentDevices.empty()) disarm(refreshTimer);
    }

    // Reports every present device again as a refresh, so one that stays in range keeps being
    // reported without new events. The timer fires once, so it is armed again while any device
    // remains.
    void armRefresh() {
        arm(refreshTimer, options.presenceRefresh, [](Impl& self) {
            for (const auto& path : self.presentDevices) {
                if (const auto device = self.bluez->device(path)) self.report(*device, true);
            }
            if (!self.presentDevices.empty()) self.armRefresh();
        });
    }

    // --- reports -------------------------------------------------------

    bool wantsEveryAdvertiser() {
        WexBase::UnfairLockGuard lock(stateLock);
        return request && request->everyAdvertiser;
    }

    // The common end of device events, monitor finds and refreshes. Mode and request are read
    // under one lock, which is released before sending because observers may call start() or
    // stop(), and those take it too.
    void report(const BluezDevice& device, bool isRefresh) {
        std::optional<ScanRequest> current;
        {
            WexBase::UnfairLockGuard lock(stateLock);
            if (mode == Mode::idle) return;
            current = request;
        }
        if (!current) return;
        const auto advertisement = advertisementFrom(device, *current, clock->now(), isRefresh);
        if (!advertisement) return;
        // Remembered before sending, so an observer can look up the peripheral's address from
        // within its callback.
        remember(device.path, *advertisement);
        advertisementObservers.send(*advertisement);
    }

    void remember(const std::string& path, const Advertisement& advertisement) {
        peripheralByPath[path] = advertisement.peripheral;
        peripherals->remember(advertisement.peripheral, {advertisement.address, advertisement.addressType});
    }

    // The event carries only the path, so peripheralByPath leads back to the identifier under
    // which the address was stored. A path that was never reported has no entry there.
    void forget(const std::string& path) {
        presentDevices.erase(path);
        const auto found = peripheralByPath.find(path);
        if (found == peripheralByPath.end()) return;
        peripherals->forget(found->second);
        peripheralByPath.erase(found);
    }

    void onEvent(const BluezEvent& event) {
        using Kind = BluezEvent::Kind;
        switch (event.kind) {
        case Kind::serviceChanged:
            if (bluez->status() != ServiceStatus::present) {
                discoveryDenied = false;
                peripheralByPath.clear();
                forgetScanning();
            }
            return refresh();
        case Kind::adapterAdded:
        case Kind::adapterChanged:
            // A refusal of discovery is asked again once the adapter changes.
            discoveryDenied = false;
            return refresh();
        case Kind::adapterRemoved: return refresh();
        case Kind::deviceRemoved: return forget(event.device->path);
        case Kind::gattChanged: return;
        case Kind::deviceAdded:
            // A device without a signal strength is known to BlueZ but gives no sign of being in
            // range, so it is not reported.
            if (event.device->rssi) report(*event.device, false);
            return;
        case Kind::deviceChanged:
            // Only changes that bring advertising data count: a signal strength that disappears
            // gives no report, and service data matters only when every advertiser is wanted.
            if ((event.changes.contains(DeviceChanges::rssi) && event.device->rssi) ||
                (event.changes.contains(DeviceChanges::manufacturerData) && !event.device->manufacturerData.empty()) ||
                (event.changes.contains(DeviceChanges::serviceData) && wantsEveryAdvertiser())) {
                report(*event.device, false);
            }
            return;
        }
    }
};

std::shared_ptr<BluezCentral> BluezCentral::create(std::shared_ptr<BluezObjectManager> bluez, BluezCentralOptions options) {
    std::shared_ptr<BluezCentral> central(new BluezCentral());
    // Read before options is moved into the implementation below.
    central->findMy_ = options.findMy ? options.findMy : std::make_shared<EmptyFindMySource>();
    auto impl = std::make_shared<Impl>();
    impl->bluez = std::move(bluez);
    impl->options = std::move(options);
    std::size_t ordinal = 0;
    impl->discovery = SharedDiscovery::forCentral(impl->bluez, ordinal);
    // Each central of the client exports its own monitor, beside the others'.
    if (ordinal > 0) impl->options.monitorPath += "_" + std::to_string(ordinal);
    impl->clock = impl->options.clock ? *impl->options.clock : Clock::boottime();
    impl->peripherals = std::make_unique<PeripheralTable>(impl->options.peripheralCapacity);
    central->impl_ = impl;
    // Observing starts before the first refresh is posted, so a change between the two is not
    // missed. The weak pointer keeps the subscription from holding the central alive.
    impl->bluezToken = impl->bluez->observe([weak = std::weak_ptr<Impl>(impl)](const BluezEvent& event) {
        if (auto self = weak.lock()) self->onEvent(event);
    });
    (void)impl->bluez->post([weak = std::weak_ptr<Impl>(impl)] { // refused only once closed
        if (auto self = weak.lock()) self->refresh();
    });
    return central;
}

BluezCentral::~BluezCentral() {
    // Cancelled first, so that no new event starts work while the clean-up runs.
    impl_->bluezToken.cancel();
    // Undo on the bus what this central started, and stop its timers, before
    // the clock and the caller's world may go.
    auto impl = impl_;
    // Holds a strong pointer, so the state lives as long as the closure does. It runs on the bus
    // thread, where the timers and monitor objects belong.
    const auto cleanUp = [impl] {
        impl->disarm(impl->windowTimer);
        impl->disarm(impl->aggressiveTimer);
        impl->disarm(impl->refreshTimer);
        impl->disarm(impl->resettingTimer);
        Mode current;
        {
            WexBase::UnfairLockGuard lock(impl->stateLock);
            current = impl->mode;
            // Mode and request are cleared before leave(), so work still queued finds nothing
            // wanted and does not start scanning again.
            impl->mode = Mode::idle;
            impl->request.reset();
        }
        impl->leave(current);
        impl->monitorObject.reset();
        impl->monitorRoot.reset();
    };
    impl->bluez->runOnBusThread(cleanUp, std::chrono::seconds(10));
}

WexBase::Cancellable BluezCentral::observeState(std::function<void(CentralState)> handler) {
    return impl_->stateDelivery.observe([handler = std::move(handler)](const CentralState& state) { handler(state); });
}

CentralState BluezCentral::state() const {
    WexBase::UnfairLockGuard lock(impl_->stateLock);
    return impl_->centralState;
}

void BluezCentral::start(const ScanRequest& request) {
    // The request changes in call order; the bus thread then catches up.
    std::optional<ScanRequest> previous;
    {
        WexBase::UnfairLockGuard lock(impl_->stateLock);
        previous = impl_->request;
        if (previous == request) return;
        impl_->request = request;
    }
    (void)impl_->bluez->post([weak = std::weak_ptr<Impl>(impl_), previous, request] { // refused only once closed
        auto self = weak.lock();
        if (!self) return;
        const bool aggressive = request.aggressive && !request.lowPower;
        // The phase timer starts only when a scan becomes aggressive. Going from an aggressive
        // request to another that only adds acceptFindMy keeps the current phase, while a stop()
        // in between makes previous empty and begins a new one.
        const bool wasAggressive = previous && previous->aggressive && !previous->lowPower;
        if (aggressive && !wasAggressive) {
            self->aggressiveResting = false;
            self->armAggressivePhase();
        } else if (!aggressive) {
            self->disarm(self->aggressiveTimer);
            self->aggressiveResting = false;
        }
        self->reconcile();
    });
}

// A second call finds no request and posts nothing. Clearing the request at once makes
// isScanning() false before the bus thread has stopped anything.
void BluezCentral::stop() {
    {
        WexBase::UnfairLockGuard lock(impl_->stateLock);
        if (!impl_->request) return;
        impl_->request.reset();
    }
    (void)impl_->bluez->post([weak = std::weak_ptr<Impl>(impl_)] { // refused only once closed
        auto self = weak.lock();
        if (!self) return;
        self->disarm(self->aggressiveTimer);
        self->aggressiveResting = false;
        self->reconcile();
    });
}

// Tells whether a request stands and the radio is on, not whether discovery runs now: it stays
// true in the pause between windows.
bool BluezCentral::isScanning() const {
    WexBase::UnfairLockGuard lock(impl_->stateLock);
    return impl_->request && impl_->centralState == CentralState::poweredOn;
}

WexBase::Cancellable BluezCentral::observeAdvertisements(std::function<void(const Advertisement&)> handler) {
    return impl_->advertisementObservers.add(std::move(handler));
}

std::optional<PeripheralAddress> BluezCentral::address(const WexBase::UUID& peripheral) const {
    return impl_->peripherals->find(peripheral);
}

std::string BluezCentral::scanMode() const {
    WexBase::UnfairLockGuard lock(impl_->stateLock);
    return modeName(impl_->mode);
}

std::size_t BluezCentral::refusedMonitorCallCount() const {
    WexBase::UnfairLockGuard lock(impl_->stateLock);
    return impl_->refusedMonitorCalls;
}

} // namespace platform::bluetooth::le
