/*
 * Keeps a local copy of BlueZ's adapters, devices and GATT objects, fed by a private system bus
 * connection that one thread owns and serves. That thread subscribes to signals, asks who owns
 * BlueZ's name, loads all objects in one call, and from then on applies each signal to the copy
 * and tells observers what changed. Other threads read copies under a mutex, or queue work that an
 * event descriptor wakes the bus thread to run. Each change of owner empties the copy and starts a
 * new load, and a generation number discards replies that belong to an earlier owner.
 */
#include "platform/bluetooth/BluezObjectManager.hpp"

#include "platform/bluetooth/BluezProperties.hpp"
#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <thread>

namespace platform::bluetooth {

namespace {

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";
constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";
// Battery1 and Input1 sit on the same object path as Device1, so their state is merged into the
// device's entry instead of having a map of its own.
constexpr const char* kBattery = "org.bluez.Battery1";
constexpr const char* kInput = "org.bluez.Input1";
constexpr const char* kMonitorManager = "org.bluez.AdvertisementMonitorManager1";
constexpr const char* kGattService = "org.bluez.GattService1";
constexpr const char* kGattCharacteristic = "org.bluez.GattCharacteristic1";
// Used when callMethod() is given no timeout, which covers the owner query, the object load, the
// ping and call(); callWithReply() passes its own.
constexpr auto kCallTimeout = std::chrono::milliseconds(10000);

using Interfaces = std::map<std::string, PropertyMap>;

const platform::log::Logger& logger() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezObjectManager");
    return log;
}

} // namespace

// Shared ownership lets this state outlive the manager: the thread's function and queued calls
// each hold a pointer to it, so a manager destroyed from a bus callback leaves the running loop
// with valid members.
struct BluezObjectManager::Impl : std::enable_shared_from_this<Impl> {
    // Owned by the bus thread.
    std::unique_ptr<sdbus::IConnection> connection;
    // Each slot keeps one signal subscription alive, and its handler captures `this`; clearing the
    // vector ends the subscriptions.
    std::vector<sdbus::Slot> matches;
    // Calls awaiting a reply, by call number. The proxy has to live until its callback has run, so
    // it is held here and not in callMethod()'s scope.
    std::map<std::uint64_t, std::pair<std::unique_ptr<sdbus::IProxy>, sdbus::PendingAsyncCall>> pending;
    // Proxies whose callback has begun. They wait here for the next turn of loop(), which frees
    // them outside any callback.
    std::vector<std::unique_ptr<sdbus::IProxy>> finished;
    std::uint64_t nextCall = 1;
    std::uint64_t generation = 0; // bumped at each owner change, so stale replies are dropped
    // Set once BlueZ was known absent or its objects were loaded: a later load is a return.
    bool settled = false;

    std::thread thread;
    // An eventfd that makes poll() return when work is queued or a stop is asked for, since
    // neither shows on the bus socket.
    platform::posix::FileDescriptor wake;

    mutable WexBase::UnfairLock mutex;
    // Told when status or stopping changes.
    std::condition_variable_any statusChanged;
    // Run in the order posted. Items are run and destroyed outside the mutex, because either may
    // come back into this object.
    std::deque<std::function<void()>> work WEX_GUARDED_BY(mutex);
    // Goes from false to true once and is not reset; from then on post() refuses work.
    bool stopping WEX_GUARDED_BY(mutex) = false;
    // A copy taken when the connection opens, so that other threads can read it without touching
    // the connection.
    std::string uniqueName WEX_GUARDED_BY(mutex);
    // BlueZ's unique bus name, in the form ":1.42", or empty while nobody owns org.bluez. Signals
    // carry this form as their sender.
    std::string owner WEX_GUARDED_BY(mutex);
    ServiceStatus status WEX_GUARDED_BY(mutex) = ServiceStatus::unknown;
    // This map and the three below are keyed by object path, so listings come out in path order,
    // with hci0 ahead of hci1.
    std::map<std::string, BluezAdapter> adapters WEX_GUARDED_BY(mutex);
    std::map<std::string, BluezDevice> devices WEX_GUARDED_BY(mutex);
    std::map<std::string, BluezGattService> gattServices WEX_GUARDED_BY(mutex);
    std::map<std::string, BluezGattCharacteristic> gattCharacteristics WEX_GUARDED_BY(mutex);

    detail::Subscribers<BluezEvent> observers;

    // An observer that throws must not take the bus thread down with it.
    void notify(const BluezEvent& event) {
        try {
            observers.send(event);
        } catch (const std::exception& error) {
            logger().fault(std::string("A BlueZ observer threw: ") + error.what());
        }
    }

    // True means queued, not done: the loop may still stop before reaching the item. The
    // descriptor is written after the push, and its count stays readable until read, so a post
    // that lands just before poll() still wakes it. Several posts may merge into one wake-up,
    // which is enough because the loop takes the whole queue.
    bool post(std::function<void()> item) {
        {
            WexBase::UnfairLockGuard lock(mutex);
            if (stopping) return false;
            work.push_back(std::move(item));
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
        return true;
    }

    bool onBusThread() const { return std::this_thread::get_id() == thread.get_id(); }

    // Blocks until run() has either opened the bus and subscribed or failed, so that a failure on
    // the new thread is thrown here, in the caller. The wait also matters for `started`, which the
    // thread uses by reference from this stack frame.
    void start() {
        wake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!wake) throw BluetoothError("No event descriptor for the Bluetooth bus thread");
        std::promise<std::optional<std::string>> started;
        auto result = started.get_future();
        thread = std::thread([self = shared_from_this(), &started] { self->run(started); });
        pthread_setname_np(thread.native_handle(), "BluezBus");
        if (auto error = result.get()) {
            // run() returns right after reporting a failure, so this join is short; without it the
            // thread member would stay joinable, and destroying it would end the program.
            thread.join();
            throw BluetoothError(*error);
        }
    }

    void run(std::promise<std::optional<std::string>>& started) {
        try {
            connection = sdbus::createSystemBusConnection();
            {
                WexBase::UnfairLockGuard lock(mutex);
                uniqueName = connection->getUniqueName();
            }
            // Subscribing comes before askForOwner(), so an owner change that happens while the
            // question is under way is seen. The arg0 filter limits this rule to changes of the
            // org.bluez name.
            matches.push_back(connection->addMatch(
                "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                "member='NameOwnerChanged',path='/org/freedesktop/DBus',arg0='org.bluez'",
                [this](sdbus::Message& message) { onNameOwnerChanged(message); }));
            matches.push_back(connection->addMatch(
                "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager'",
                [this](sdbus::Message& message) { onObjectManagerSignal(message); }));
            matches.push_back(connection->addMatch(
                "type='signal',sender='org.bluez',interface='org.freedesktop.DBus.Properties',"
                "member='PropertiesChanged',path_namespace='/org/bluez'",
                [this](sdbus::Message& message) { onPropertiesChanged(message); }));
        } catch (const sdbus::Error& error) {
            matches.clear();
            connection.reset();
            started.set_value("No system bus: " + error.getMessage());
            return;
        }
        // Releases start() before BlueZ has been asked anything, so connect() returns with the
        // status possibly still unknown; waitUntilCurrent() is the way to wait for the load.
        started.set_value(std::nullopt);
        askForOwner();
        loop();
        // Calls, proxies and subscriptions all use the connection, so they go first and the
        // connection last, all on the thread that owns it.
        pending.clear();
        finished.clear();
        matches.clear();
        connection.reset();
    }

    // One turn runs the queued work, frees used proxies, handles every message already received,
    // then sleeps until the bus or the wake descriptor has something or a call's timeout is due.
    void loop() {
        while (true) {
            std::deque<std::function<void()>> items;
            {
                WexBase::UnfairLockGuard lock(mutex);
                if (stopping) return;
                // Taking the whole queue at once lets items run without the mutex, so an item may
                // itself post; what it adds is run on a later turn.
                items.swap(work);
            }
            for (auto& item : items) item();
            finished.clear();
            try {
                // Drained until nothing is left, because messages already read into the library's
                // buffer do not make the socket readable and would sit there through the poll.
                while (connection->processPendingRequest()) {
                }
                const auto poll = connection->getEventLoopPollData();
                pollfd descriptors[2] = {{poll.fd, poll.events, 0}, {wake.get(), POLLIN, 0}};
                {
                    WexBase::UnfairLockGuard lock(mutex);
                    // Callbacks run just above may have posted work or closed the manager; going
                    // round again handles that without sleeping first.
                    if (stopping || !work.empty()) continue;
                }
                if (::poll(descriptors, 2, poll.getPollTimeout()) < 0 && errno != EINTR) return;
                std::uint64_t count;
                // Resets the wake count to zero, or the next poll() would return at once. The
                // descriptor is non-blocking, so when it was the bus that woke the loop this read
                // simply returns with nothing.
                [[maybe_unused]] const auto read = ::read(wake.get(), &count, sizeof count);
            } catch (const std::exception& failure) {
                // The system bus went away: BlueZ with it. Nothing posted
                // runs any more, so nothing more is taken and nobody waits
                // on what was queued.
                logger().error(std::string("Lost the system bus: ") + failure.what());
                std::deque<std::function<void()>> dropped;
                {
                    WexBase::UnfairLockGuard lock(mutex);
                    stopping = true;
                    dropped.swap(work);
                }
                // Sets a final status and wakes waiters, so waitUntilCurrent() stops waiting for a
                // load that can no longer come.
                dropService(ServiceStatus::absent);
                return;
            }
        }
    }

    // May be called more than once: a later call finds the thread no longer joinable. The copied
    // objects and status are left as they were, so the getters keep answering with the last known
    // state.
    void close() {
        {
            WexBase::UnfairLockGuard lock(mutex);
            stopping = true;
            statusChanged.notify_all();
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
        if (thread.joinable()) {
            // An observer or posted item may close the manager from the bus thread, which cannot
            // join itself. Detached, it finishes its current turn, sees `stopping` and cleans up,
            // kept valid by the shared pointer its function holds.
            if (onBusThread()) thread.detach();
            else thread.join();
        }
        // Work that never ran may hold what holds this object.
        std::deque<std::function<void()>> dropped;
        // `dropped` is declared ahead of this guard and so is destroyed after the mutex is
        // released; destroying a queued item can run code that locks it again.
        WexBase::UnfairLockGuard lock(mutex);
        dropped.swap(work);
        observers = {};
    }

    // Calls a method; done runs on the bus thread.
    void callMethod(const std::string& destination, const std::string& path, const std::string& interface,
                    const std::string& method, const std::function<void(sdbus::MethodCall&)>& fill,
                    std::function<void(sdbus::MethodReply*, const CallOutcome&)> done,
                    std::chrono::milliseconds timeout = kCallTimeout) {
        // Must run on the bus thread and without the mutex: the counter, `pending` and the
        // connection are not locked, and the failure path below calls post(), which takes the
        // mutex. The number is fixed before sending so that the callback can find its own entry.
        const auto identifier = nextCall++;
        try {
            auto proxy = sdbus::createProxy(*connection, destination, path);
            auto message = proxy->createMethodCall(interface, method);
            if (fill) fill(message);
            auto call = proxy->callMethod(
                message,
                [this, identifier, done](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    // The proxy is inside its own callback: release it after.
                    if (const auto found = pending.find(identifier); found != pending.end()) {
                        finished.push_back(std::move(found->second.first));
                        pending.erase(found);
                    }
                    // `done` gets either a reply and no error, or a null reply and an error, so a
                    // callback may test either one. The reply should be read inside `done`, as it
                    // points at the argument of this callback.
                    if (error) return done(nullptr, BluezCallError::fromDBusName(error->getName()));
                    done(&reply, std::nullopt);
                },
                std::chrono::duration_cast<std::chrono::microseconds>(timeout));
            // Storing the entry after sending is in time, since replies are dispatched by loop()
            // on this same thread and so cannot arrive before this line.
            pending[identifier] = {std::move(proxy), std::move(call)};
        } catch (const sdbus::Error& error) {
            // A call that could not be sent is reported through the queue, so `done` does not run
            // inside callMethod() and callers need not expect to be re-entered.
            post([done, outcome = BluezCallError::fromDBusName(error.getName())] { done(nullptr, outcome); });
        }
    }

    // NameOwnerChanged reports only changes, so a BlueZ that was already running at connect has to
    // be asked for.
    void askForOwner() {
        const auto current = generation;
        callMethod("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
                   [](sdbus::MethodCall& call) { call << std::string(kService); },
                   [this, current](sdbus::MethodReply* reply, const CallOutcome& outcome) {
                       // A change signalled since the question was sent has raised the generation
                       // and is newer than this answer.
                       if (current != generation) return;
                       std::string name;
                       if (reply && !outcome) {
                           try {
                               *reply >> name;
                           } catch (const sdbus::Error&) {
                           }
                       }
                       // The bus answers with an error when nobody owns the name; `name` is then
                       // still empty, which ownerChanged() takes as BlueZ being absent.
                       ownerChanged(name);
                   });
    }

    void onNameOwnerChanged(sdbus::Message& message) {
        if (message.getSender() != "org.freedesktop.DBus") return;
        std::string name, previous, next;
        try {
            message >> name >> previous >> next;
        } catch (const sdbus::Error&) {
            return;
        }
        // `next` is empty when BlueZ leaves the bus. A restart typically shows as ":1.5" to "",
        // then "" to ":1.9", giving one drop to absent and then one fresh load.
        if (name == kService) ownerChanged(next);
    }

    // The generation is raised before anything else, so replies still on their way for the
    // previous owner are ignored when they arrive.
    void ownerChanged(const std::string& next) {
        ++generation;
        {
            WexBase::UnfairLockGuard lock(mutex);
            // The same owner needs no second load once its objects were loaded or refused. Unknown
            // and absent go on: at startup `owner` is "" and so is `next` when BlueZ is not
            // running, and the status must still move from unknown to absent.
            if (owner == next && status != ServiceStatus::unknown && status != ServiceStatus::absent) return;
            owner = next;
        }
        dropService(next.empty() ? ServiceStatus::absent : ServiceStatus::unknown);
        if (!next.empty()) loadObjects();
    }

    // Observers get a single serviceChanged and no removal event for each object cleared here, so
    // they must treat it as the loss of everything they knew.
    void dropService(ServiceStatus newStatus) {
        // Unknown is left out because it is also the state between finding an owner and loading
        // its objects; counting it would make the very first load look like a return.
        if (newStatus != ServiceStatus::unknown) settled = true;
        {
            WexBase::UnfairLockGuard lock(mutex);
            adapters.clear();
            devices.clear();
            gattServices.clear();
            gattCharacteristics.clear();
            status = newStatus;
            statusChanged.notify_all();
        }
        // Sent after the mutex is released, so an observer can call the getters, which lock it.
        notify(BluezEvent{.kind = BluezEvent::Kind::serviceChanged});
    }

    void loadObjects() {
        const auto current = generation;
        callMethod(kService, "/", kObjectManager, "GetManagedObjects", nullptr,
                   [this, current](sdbus::MethodReply* reply, const CallOutcome& outcome) {
                       if (current != generation) return;
                       if (outcome) {
                           // A bus policy refusal, AccessDenied, maps to notAuthorized as well, so
                           // both the bus and BlueZ refusing the caller end as accessDenied.
                           const bool denied = outcome->code == BluezCallError::Code::notAuthorized;
                           return dropService(denied ? ServiceStatus::accessDenied : ServiceStatus::unknown);
                       }
                       std::map<sdbus::ObjectPath, Interfaces> objects;
                       try {
                           *reply >> objects;
                       } catch (const sdbus::Error&) {
                           return dropService(ServiceStatus::unknown);
                       }
                       {
                           WexBase::UnfairLockGuard lock(mutex);
                           adapters.clear();
                           devices.clear();
                           gattServices.clear();
                           gattCharacteristics.clear();
                           // The returned events are dropped on purpose: the serviceChanged below
                           // stands for the whole load. Filling the maps and setting the status
                           // under one lock keeps readers from seeing a half-loaded set marked
                           // present.
                           for (const auto& [path, interfaces] : objects) addInterfacesLocked(path, interfaces);
                           status = ServiceStatus::present;
                           statusChanged.notify_all();
                       }
                       // Read before it is set. With BlueZ running at connect, the first load
                       // finds false; if it was absent first, or has restarted since, this is
                       // true.
                       const bool reappeared = settled;
                       settled = true;
                       notify(BluezEvent{.kind = BluezEvent::Kind::serviceChanged, .reappeared = reappeared});
                   });
    }

    // Adds what the interfaces describe; returns the events to send. Caller holds the mutex.
    std::vector<BluezEvent> addInterfacesLocked(const std::string& path, const Interfaces& interfaces)
        WEX_REQUIRES(mutex) {
        std::vector<BluezEvent> events;
        const auto adapterEntry = interfaces.find(kAdapter);
        const auto monitorEntry = interfaces.find(kMonitorManager);
        if (adapterEntry != interfaces.end() || monitorEntry != interfaces.end()) {
            // Looked up before adapters[path] creates the entry; afterwards every adapter would
            // count as known and adapterAdded would not be sent.
            const bool known = adapters.count(path) > 0;
            if (!known && adapterEntry == interfaces.end()) return events; // a manager without its adapter
            auto& adapter = adapters[path];
            adapter.path = path;
            if (adapterEntry != interfaces.end()) applyAdapterProperties(adapter, adapterEntry->second);
            if (monitorEntry != interfaces.end()) applyMonitorManagerProperties(adapter, monitorEntry->second);
            events.push_back({.kind = known ? BluezEvent::Kind::adapterChanged : BluezEvent::Kind::adapterAdded,
                              .adapter = adapter});
        }
        if (const auto entry = interfaces.find(kGattService); entry != interfaces.end()) {
            if (auto service = gattServiceFrom(path, entry->second)) {
                // The event copies the device path before the next line moves the service away.
                events.push_back({.kind = BluezEvent::Kind::gattChanged, .gattDevice = service->device});
                gattServices.insert_or_assign(path, std::move(*service));
            }
        }
        if (const auto entry = interfaces.find(kGattCharacteristic); entry != interfaces.end()) {
            if (auto characteristic = gattCharacteristicFrom(path, entry->second)) {
                // A characteristic names only its service, so the device for the event comes from
                // the service's entry. With no such service the characteristic is still stored,
                // but no event is made.
                if (const auto service = gattServices.find(characteristic->service); service != gattServices.end()) {
                    events.push_back({.kind = BluezEvent::Kind::gattChanged, .gattDevice = service->second.device});
                }
                gattCharacteristics.insert_or_assign(path, std::move(*characteristic));
            }
        }
        const auto deviceEntry = interfaces.find(kDevice);
        const auto batteryEntry = interfaces.find(kBattery);
        const bool hasInput = interfaces.count(kInput) > 0;
        // Taken before devices[path] below can create the entry, since it decides between
        // deviceAdded and deviceChanged.
        const bool known = devices.count(path) > 0;
        // A Battery1 or Input1 of a device we do not know (yet) is dropped:
        // BlueZ adds Device1 first.
        if (deviceEntry != interfaces.end() || (known && (batteryEntry != interfaces.end() || hasInput))) {
            auto& device = devices[path];
            device.path = path;
            DeviceChanges changes;
            if (deviceEntry != interfaces.end()) changes = applyDeviceProperties(device, deviceEntry->second);
            if (batteryEntry != interfaces.end()) changes.bits |= applyBatteryProperties(device, batteryEntry->second).bits;
            // Only the interface's presence matters here, so the change is flagged once, on the
            // step from false to true.
            if (hasInput && !device.hasInput) {
                device.hasInput = true;
                changes |= DeviceChanges::input;
            }
            // A new device is announced even if no property counted as a change, while a repeated
            // InterfacesAdded that alters nothing for a known one stays silent.
            if (!known || !changes.empty()) {
                events.push_back({.kind = known ? BluezEvent::Kind::deviceChanged : BluezEvent::Kind::deviceAdded,
                                  .device = device,
                                  .changes = changes});
            }
        }
        return events;
    }

    // The daemon routes only org.bluez's signals to us; this also drops what
    // a previous owner sent before it went, and anything before the load.
    bool fromOwner(const sdbus::Message& message) {
        WexBase::UnfairLockGuard lock(mutex);
        // Messages carry the sender's unique name, hence the comparison with `owner` and not with
        // org.bluez. Signals dropped before the load are not lost: BlueZ sent them ahead of its
        // GetManagedObjects reply, which already includes their effect.
        return !owner.empty() && message.getSender() == owner && status == ServiceStatus::present;
    }

    void onObjectManagerSignal(sdbus::Message& message) {
        if (!fromOwner(message)) return;
        std::vector<BluezEvent> events;
        try {
            if (message.getMemberName() == "InterfacesAdded") {
                sdbus::ObjectPath path;
                Interfaces interfaces;
                // Both arguments are read before the mutex is taken and the maps are touched, so a
                // message that does not parse changes nothing.
                message >> path >> interfaces;
                WexBase::UnfairLockGuard lock(mutex);
                events = addInterfacesLocked(path, interfaces);
            } else if (message.getMemberName() == "InterfacesRemoved") {
                sdbus::ObjectPath path;
                std::vector<std::string> names;
                message >> path >> names;
                WexBase::UnfairLockGuard lock(mutex);
                for (const auto& name : names) {
                    if (name == kDevice) {
                        if (const auto found = devices.find(path); found != devices.end()) {
                            // The event takes its copy before the entry is erased, so observers
                            // still learn which device went and its last known state.
                            events.push_back({.kind = BluezEvent::Kind::deviceRemoved, .device = found->second});
                            devices.erase(found);
                        }
                    } else if (name == kBattery) {
                        if (const auto found = devices.find(path); found != devices.end()) {
                            // Losing Battery1 does not remove the device; it only withdraws the
                            // percentage, handled as if that property had been invalidated.
                            const auto changes = invalidateBatteryProperties(found->second, {"Percentage"});
                            if (!changes.empty()) {
                                events.push_back({.kind = BluezEvent::Kind::deviceChanged,
                                                  .device = found->second,
                                                  .changes = changes});
                            }
                        }
                    } else if (name == kInput) {
                        if (const auto found = devices.find(path); found != devices.end() && found->second.hasInput) {
                            found->second.hasInput = false;
                            events.push_back({.kind = BluezEvent::Kind::deviceChanged,
                                              .device = found->second,
                                              .changes = DeviceChanges{DeviceChanges::input}});
                        }
                    } else if (name == kGattService) {
                        if (const auto found = gattServices.find(path); found != gattServices.end()) {
                            events.push_back({.kind = BluezEvent::Kind::gattChanged, .gattDevice = found->second.device});
                            gattServices.erase(found);
                        }
                    } else if (name == kGattCharacteristic) {
                        if (const auto found = gattCharacteristics.find(path); found != gattCharacteristics.end()) {
                            // If the service was removed first, its own removal has already raised
                            // gattChanged for the device, and none is added here.
                            if (const auto service = gattServices.find(found->second.service); service != gattServices.end()) {
                                events.push_back({.kind = BluezEvent::Kind::gattChanged, .gattDevice = service->second.device});
                            }
                            gattCharacteristics.erase(found);
                        }
                    } else if (name == kAdapter) {
                        if (const auto found = adapters.find(path); found != adapters.end()) {
                            events.push_back({.kind = BluezEvent::Kind::adapterRemoved, .adapter = found->second});
                            adapters.erase(found);
                        }
                    } else if (name == kMonitorManager) {
                        if (const auto found = adapters.find(path); found != adapters.end()) {
                            // The adapter itself stays; only what its monitor manager offered is
                            // withdrawn, and observers see an adapterChanged.
                            found->second.hasMonitorManager = false;
                            found->second.supportedMonitorTypes.clear();
                            events.push_back({.kind = BluezEvent::Kind::adapterChanged, .adapter = found->second});
                        }
                    }
                }
            }
        } catch (const sdbus::Error&) {
            return; // malformed: ignored
        }
        // The events hold copies, so they can be sent after the lock is gone, in the order the
        // changes were made.
        for (const auto& event : events) notify(event);
    }

    void onPropertiesChanged(sdbus::Message& message) {
        if (!fromOwner(message)) return;
        std::string interface;
        PropertyMap changed;
        std::vector<std::string> invalidated;
        try {
            message >> interface >> changed >> invalidated;
        } catch (const sdbus::Error&) {
            return;
        }
        // The message body names only the interface; which object changed is told by the path in
        // its header.
        const std::string path = message.getPath();
        std::optional<BluezEvent> event;
        {
            WexBase::UnfairLockGuard lock(mutex);
            if (interface == kDevice || interface == kBattery) {
                const auto found = devices.find(path);
                if (found == devices.end()) return;
                auto changes = interface == kDevice ? applyDeviceProperties(found->second, changed)
                                                    : applyBatteryProperties(found->second, changed);
                // New values and withdrawn ones from the same signal are joined into one set of
                // bits, so observers get a single event showing the device after both.
                changes.bits |= (interface == kDevice ? invalidateDeviceProperties(found->second, invalidated)
                                                      : invalidateBatteryProperties(found->second, invalidated))
                                    .bits;
                // A signal that leaves the stored device as it was ends here, which spares
                // observers events without content.
                if (changes.empty()) return;
                event = BluezEvent{.kind = BluezEvent::Kind::deviceChanged, .device = found->second, .changes = changes};
            } else if (interface == kAdapter || interface == kMonitorManager) {
                const auto found = adapters.find(path);
                if (found == adapters.end()) return;
                const bool changedAdapter = interface == kAdapter ? applyAdapterProperties(found->second, changed)
                                                                  : applyMonitorManagerProperties(found->second, changed);
                if (!changedAdapter) return;
                event = BluezEvent{.kind = BluezEvent::Kind::adapterChanged, .adapter = found->second};
            }
        }
        // Signals for interfaces other than the four handled above leave `event` empty and are
        // ignored.
        if (event) notify(*event);
    }
};

BluezObjectManager::BluezObjectManager() : impl_(std::make_shared<Impl>()) {}

std::shared_ptr<BluezObjectManager> BluezObjectManager::connect() {
    std::shared_ptr<BluezObjectManager> manager(new BluezObjectManager());
    // Throws BluetoothError if the bus cannot be reached, so a caller does not receive a manager
    // whose thread failed to start.
    manager->impl_->start();
    return manager;
}

// Turns only BluetoothError into a null result; any other exception still reaches the caller.
std::shared_ptr<BluezObjectManager> BluezObjectManager::connectIfAvailable() {
    try {
        return connect();
    } catch (const BluetoothError&) {
        return nullptr;
    }
}

// Queued calls hold the inner state and not the manager, so they do not delay this destructor;
// whatever has not run by then is dropped by close().
BluezObjectManager::~BluezObjectManager() { close(); }

void BluezObjectManager::close() {
    impl_->close();
}

std::string BluezObjectManager::uniqueName() const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    return impl_->uniqueName;
}

std::string BluezObjectManager::serviceOwner() const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    return impl_->owner;
}

ServiceStatus BluezObjectManager::status() const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    return impl_->status;
}

// Returns copies, which do not follow later changes; observe() reports those.
std::vector<BluezAdapter> BluezObjectManager::adapters() const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    std::vector<BluezAdapter> result;
    for (const auto& [path, adapter] : impl_->adapters) result.push_back(adapter);
    return result;
}

std::vector<BluezDevice> BluezObjectManager::devices() const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    std::vector<BluezDevice> result;
    for (const auto& [path, device] : impl_->devices) result.push_back(device);
    return result;
}

std::optional<BluezDevice> BluezObjectManager::device(const std::string& path) const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    const auto found = impl_->devices.find(path);
    if (found == impl_->devices.end()) return std::nullopt;
    return found->second;
}

// Services are stored by their own path, so this scans them all for the device. An unknown device
// gives an empty list, the same as one whose services are not there yet.
std::vector<BluezGattService> BluezObjectManager::gattServices(const std::string& devicePath) const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    std::vector<BluezGattService> result;
    for (const auto& [path, service] : impl_->gattServices) {
        if (service.device == devicePath) result.push_back(service);
    }
    return result;
}

std::vector<BluezGattCharacteristic> BluezObjectManager::gattCharacteristics(const std::string& servicePath) const {
    WexBase::UnfairLockGuard lock(impl_->mutex);
    std::vector<BluezGattCharacteristic> result;
    for (const auto& [path, characteristic] : impl_->gattCharacteristics) {
        if (characteristic.service == servicePath) result.push_back(characteristic);
    }
    return result;
}

// Handlers run on the bus thread without the mutex, so they may use the getters. Until a handler
// returns, no further signal, reply or posted work is handled.
WexBase::Cancellable BluezObjectManager::observe(std::function<void(const BluezEvent&)> handler) {
    return impl_->observers.add(std::move(handler));
}

bool BluezObjectManager::waitUntilCurrent(std::chrono::milliseconds bound) {
    if (impl_->onBusThread()) return false; // the bus thread would wait for itself
    // One deadline covers both waits: with a bound of 2000 ms and a load that takes 500 ms, the
    // ping has 1500 ms left.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    {
        WexBase::UnfairUniqueLock held(impl_->mutex);
        // Rechecked after each wake-up, since dropService() also notifies when it sets unknown. A
        // stop while still unknown leaves the loop and returns false at the check below.
        while (impl_->status == ServiceStatus::unknown && !impl_->stopping) {
            if (impl_->statusChanged.wait_until(held, deadline) == std::cv_status::timeout) return false;
        }
        if (impl_->status != ServiceStatus::present) return false;
    }
    // BlueZ's reply comes after every signal it sent before it, and the bus
    // thread handles them in order: once the reply is in, so are they. Any
    // reply from BlueZ will do, an error too.
    auto replied = std::make_shared<std::promise<void>>();
    auto reply = replied->get_future();
    // The mutex has been released by the end of the block above, as post() takes it. The promise
    // is shared because the reply may come after this function has timed out and returned.
    const bool posted = impl_->post([impl = impl_, replied] {
        impl->callMethod(kService, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                         [replied](sdbus::MethodReply*, const CallOutcome&) { replied->set_value(); });
    });
    return posted && reply.wait_until(deadline) == std::future_status::ready;
}

bool BluezObjectManager::post(std::function<void()> work) { return impl_->post(std::move(work)); }

bool BluezObjectManager::isBusThread() const { return impl_->onBusThread(); }

// The bound limits the wait, not the work: an item still queued when it passes can run later,
// after the caller has moved on, so anything `work` refers to must last that long.
void BluezObjectManager::runOnBusThread(const std::function<void()>& work, std::chrono::milliseconds bound) {
    // Waiting here for the queue would block the very thread that empties it, so the work is run
    // directly.
    if (impl_->onBusThread()) return work();
    auto done = std::make_shared<std::promise<void>>();
    if (impl_->post([work, done] {
            work();
            done->set_value();
        })) {
        done->get_future().wait_for(bound);
    }
}

// For use on the bus thread only, for instance from posted work: run() destroys the connection
// there once the loop ends, so the reference must not be kept.
sdbus::IConnection& BluezObjectManager::connection() { return *impl_->connection; }

void BluezObjectManager::call(const std::string& path, const std::string& interface, const std::string& method,
                              std::function<void(sdbus::MethodCall&)> fill, std::function<void(const CallOutcome&)> done) {
    // `fill` and `done` run later on the bus thread, so they must own what they use or be sure
    // that it outlives the call. An empty `done` is allowed when the outcome does not matter.
    impl_->post([impl = impl_, path, interface, method, fill = std::move(fill), done = std::move(done)] {
        impl->callMethod(kService, path, interface, method, fill,
                         [done](sdbus::MethodReply*, const CallOutcome& outcome) {
                             if (done) done(outcome);
                         });
    });
}

void BluezObjectManager::callWithReply(const std::string& path, const std::string& interface, const std::string& method,
                                       std::function<void(sdbus::MethodCall&)> fill,
                                       std::function<void(sdbus::MethodReply*, const CallOutcome&)> done,
                                       std::chrono::milliseconds timeout) {
    // `done` is copied here, unlike `fill`, because it is needed again below if the post is
    // refused.
    const bool posted = impl_->post([impl = impl_, path, interface, method, fill = std::move(fill), done, timeout] {
        impl->callMethod(kService, path, interface, method, fill,
                         [done](sdbus::MethodReply* reply, const CallOutcome& outcome) {
                             if (done) done(reply, outcome);
                         },
                         timeout);
    });
    // After close, `done` runs at once on the caller's own thread and not on the bus thread, so
    // the caller must not hold a lock that `done` takes.
    if (!posted && done) done(nullptr, BluezCallError{BluezCallError::Code::notReady, "org.wexlo.Error.Closed"});
}

} // namespace platform::bluetooth
