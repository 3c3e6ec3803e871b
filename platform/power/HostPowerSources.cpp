/*
 * Turns UPower devices or the kernel's batteries into power-source dictionaries, and watches both
 * for changes. A read asks UPower first and goes to the kernel's folder only when that gives no
 * answer; an empty list is an answer. The monitor does its work on one dispatch queue: bus
 * signals, the loss of the bus and a repeating poll all end in notify(), which runs the observers.
 * They get no data and are expected to read again. Queued work holds the shared state weakly, so a
 * pending timer does not keep it alive.
 */
#include "platform/power/HostPowerSources.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dbus/BusLoop.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/power/PowerSupplies.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cmath>
#include <map>
#include <numeric>

namespace platform::power {

namespace {

using WexBase::Value;
using Properties = std::map<std::string, sdbus::Variant>;

constexpr const char* kUPower = "org.freedesktop.UPower";
constexpr const char* kPowerProfiles = "net.hadess.PowerProfiles";

// A property of another type is treated like a missing one, so a changed service interface yields
// the fallback and no exception.
template <class T>
T propertyOr(const Properties& properties, const char* name, T fallback) {
    const auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>()) return fallback;
    return found->second.get<T>();
}

// The fallbacks for type, percentage and presence are values that hostPowerSourceDescription
// refuses, so a device lacking one of these properties is dropped and not shown as an empty
// battery.
UPowerDeviceState deviceState(const Properties& properties) {
    return {propertyOr<std::uint32_t>(properties, "Type", 0),
            propertyOr<std::uint32_t>(properties, "State", 0),
            propertyOr<double>(properties, "Percentage", -1),
            propertyOr<std::int64_t>(properties, "TimeToEmpty", 0),
            propertyOr<std::int64_t>(properties, "TimeToFull", 0),
            propertyOr<bool>(properties, "IsPresent", false),
            propertyOr<std::string>(properties, "Serial", "")};
}

// Lets sdbus::Error through, because the callers differ: a failure for the display device gives up
// on UPower, one for a listed device skips that device.
Properties deviceProperties(sdbus::IConnection& connection, const sdbus::ObjectPath& path, std::chrono::microseconds bound) {
    Properties properties;
    auto proxy = sdbus::createProxy(connection, kUPower, path);
    proxy->callMethod("GetAll")
        .onInterface("org.freedesktop.DBus.Properties")
        .withTimeout(bound)
        .withArguments(std::string("org.freedesktop.UPower.Device"))
        .storeResultsTo(properties);
    return properties;
}

// UPower's sources; none when UPower does not answer.
std::optional<std::vector<Value::Dictionary>> upowerSources(std::chrono::milliseconds timeout) {
    // The bound holds for each call, not for the whole read. There are four calls plus one per
    // listed device, so with 1000 ms and two devices the calls can take about 6 s together.
    const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(timeout);
    try {
        auto connection = sdbus::createSystemBusConnection();
        auto upower = sdbus::createProxy(*connection, kUPower, "/org/freedesktop/UPower");
        sdbus::Variant onBattery;
        upower->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(bound)
            .withArguments(std::string(kUPower), std::string("OnBattery"))
            .storeResultsTo(onBattery);
        // A value of another type counts as not on battery here; the rest of UPower's answer is
        // still used.
        const bool battery = onBattery.containsValueOfType<bool>() && onBattery.get<bool>();
        std::vector<Value::Dictionary> sources;
        sdbus::ObjectPath display;
        upower->callMethod("GetDisplayDevice").onInterface(kUPower).withTimeout(bound).storeResultsTo(display);
        const auto displayState = deviceState(deviceProperties(*connection, display, bound));
        // The display device can also stand for a UPS (type 3). That one is left to the loop
        // below, so it is not listed twice.
        if (displayState.type == 2) {
            if (auto description = hostPowerSourceDescription(displayState, battery)) sources.push_back(std::move(*description));
        }
        std::vector<sdbus::ObjectPath> paths;
        upower->callMethod("EnumerateDevices").onInterface(kUPower).withTimeout(bound).storeResultsTo(paths);
        // Sorted by path so that the UPSes keep their order from one read to the next.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            UPowerDeviceState state;
            try {
                state = deviceState(deviceProperties(*connection, path, bound));
            } catch (const sdbus::Error&) {
                continue; // went away meanwhile
            }
            // Single batteries are skipped, since the display device has already combined them.
            if (state.type != 3) continue;
            if (auto description = hostPowerSourceDescription(state, battery)) sources.push_back(std::move(*description));
        }
        return sources;
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

// The kernel's batteries of this computer combined into one; none when the
// supply folder cannot be read.
std::optional<std::vector<Value::Dictionary>> kernelSources(const std::filesystem::path& root) {
    std::error_code error;
    // The error_code form reports a missing or unreadable folder without throwing. This gives
    // none, which callers can tell from the empty list of a computer without batteries.
    if (!std::filesystem::is_directory(root, error)) return std::nullopt;
    const PowerSupplies supplies(root);
    const auto all = supplies.all();
    std::vector<const PowerSupply*> batteries;
    for (const auto& supply : all) {
        // A missing scope file also passes, as an empty optional differs from "Device". A battery
        // without a readable capacity is left out, so the sum below may dereference it. The
        // pointers refer into `all`, which must stay unchanged while they are used.
        if (supply.type == "Battery" && supply.scope != "Device" && supply.capacity) batteries.push_back(&supply);
    }
    // Having no battery is a valid result, and returning here keeps `count` above 0 for the
    // division below.
    if (batteries.empty()) return std::vector<Value::Dictionary>{};
    const auto total = std::accumulate(batteries.begin(), batteries.end(), std::int64_t{0},
                                       [](std::int64_t sum, const PowerSupply* supply) { return sum + *supply->capacity; });
    const auto count = static_cast<std::int64_t>(batteries.size());
    bool charging = false;
    bool discharging = false;
    for (const auto* supply : batteries) {
        charging = charging || supply->status == "Charging";
        discharging = discharging || supply->status == "Discharging";
    }
    // Without a readable adapter the batteries decide: one that discharges means battery power,
    // otherwise an adapter is assumed. adapterOnline() reads the folder again, so it may see a
    // slightly later state than `all`.
    const bool onAdapter = supplies.adapterOnline().value_or(!discharging);
    // The capacity is the plain mean of the percentages, whatever the batteries' sizes, and adding
    // half the count rounds it to nearest: 80 and 75 give (155 + 1) / 2 = 78.
    Value::Dictionary description{
        {"Is Present", true},
        {"Type", "InternalBattery"},
        {"Power Source State", onAdapter ? "AC Power" : "Battery Power"},
        {"Current Capacity", (total + count / 2) / count},
        {"Max Capacity", std::int64_t{100}},
        {"Is Charging", charging},
    };
    // Several batteries combined have no single serial number, so the key is set for exactly one.
    if (batteries.size() == 1 && batteries.front()->serialNumber && !batteries.front()->serialNumber->empty()) {
        description.set("Hardware Serial Number", *batteries.front()->serialNumber);
    }
    return std::vector<Value::Dictionary>{std::move(description)};
}

} // namespace

// A battery takes its power state from the computer's OnBattery, a UPS from its own discharging
// state, since OnBattery says nothing about a particular UPS.
std::optional<Value::Dictionary> hostPowerSourceDescription(const UPowerDeviceState& device, bool onBattery) {
    if (device.type != 2 && device.type != 3) return std::nullopt;
    // Must come before the rounding below, where lround has no defined result for a NaN or an
    // infinity. A missing percentage arrives as -1 and is refused here as well.
    if (!device.isPresent || !std::isfinite(device.percentage) || device.percentage < 0) return std::nullopt;
    const bool isUPS = device.type == 3;
    const bool charging = device.state == 1;
    Value::Dictionary description{
        {"Is Present", true},
        {"Type", isUPS ? "UPS" : "InternalBattery"},
        {"Power Source State", (isUPS ? device.state == 2 : onBattery) ? "Battery Power" : "AC Power"},
        {"Current Capacity", static_cast<std::int64_t>(std::lround(std::min(device.percentage, 100.0)))},
        {"Max Capacity", std::int64_t{100}},
        {"Is Charging", charging},
    };
    // UPower gives seconds, 0 when it does not know.
    if (device.timeToEmptySeconds > 0) description.set("Time to Empty", device.timeToEmptySeconds / 60);
    // Whole minutes, rounded down: 5400 s gives 90, and 59 s gives 0 with the key still present.
    if (device.timeToFullSeconds > 0) description.set("Time to Full Charge", device.timeToFullSeconds / 60);
    if (!device.serial.empty()) description.set("Hardware Serial Number", device.serial);
    return description;
}

std::optional<std::vector<Value::Dictionary>> HostPowerSources::read() const {
    if (options_.useSystemBus) {
        // Tests only whether UPower answered, so its empty list is returned as it is and the
        // kernel is not asked.
        if (auto sources = upowerSources(options_.busTimeout)) return sources;
    }
    return kernelSources(options_.powerSupplyRoot);
}

// Shared with queued work and observer tokens through weak pointers. `lock` covers the observers,
// the last kernel reading and the timer; the bus members are filled by connect() before the first
// poll is queued.
struct HostPowerMonitor::State : std::enable_shared_from_this<State> {
    explicit State(Options options)
        : options(std::move(options)),
          queue("HostPowerMonitor", {.clock = this->options.clock}) {}

    const Options options;
    const platform::dispatch::DispatchQueue queue;

    WexBase::UnfairLock lock;
    std::map<std::uint64_t, std::function<void()>> observers WEX_GUARDED_BY(lock);
    std::uint64_t nextObserver WEX_GUARDED_BY(lock) = 0;
    // Empty until the first successful kernel read, which sets the baseline.
    std::optional<std::vector<Value::Dictionary>> lastKernel WEX_GUARDED_BY(lock);
    std::optional<platform::dispatch::WorkItem> timer WEX_GUARDED_BY(lock);
    bool running WEX_GUARDED_BY(lock) = true;

    // The bus side: a connection of its own with its event loop, and one
    // without a loop for asking names' owners from signal handlers. Once the
    // bus is lost the kernel's supplies are polled.
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IConnection> queries;
    std::vector<sdbus::Slot> matches;
    std::optional<platform::dbus::BusLoop> loop;
    // Atomic because the bus loop's loss callback sets it and poll() reads it on the queue without
    // the lock.
    std::atomic<bool> busLost{false};

    // Copies the callbacks and calls them with the lock released, so a callback may add or cancel
    // an observer without a deadlock. In return, a callback already copied can still run once
    // after its token has ended.
    void notify() {
        std::vector<std::function<void()>> callbacks;
        {
            WexBase::UnfairLockGuard guard(lock);
            for (const auto& [id, callback] : observers) callbacks.push_back(callback);
        }
        for (const auto& callback : callbacks) callback();
    }

    // Gives the name's unique bus name, or an empty string when nobody owns it or the question
    // fails; callers treat both as "not running".
    std::string ownerOf(const char* name) {
        std::string owner;
        try {
            auto bus = sdbus::createProxy(*queries, "org.freedesktop.DBus", "/org/freedesktop/DBus");
            bus->callMethod("GetNameOwner")
                .onInterface("org.freedesktop.DBus")
                .withTimeout(std::chrono::duration_cast<std::chrono::microseconds>(options.sources.busTimeout))
                .withArguments(std::string(name))
                .storeResultsTo(owner);
        } catch (const sdbus::Error&) {
            return {};
        }
        return owner;
    }

    void onSignal(sdbus::Message& message, const char* service) {
        // A signal carries its sender's unique name, such as ":1.42", and not the well-known one,
        // so the owner has to be looked up before the two can be compared.
        const auto owner = ownerOf(service);
        if (owner.empty() || message.getSender() != owner) return;
        // Observers run on the monitor's queue, which leaves the signal handler free to return at
        // once.
        queue.async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->notify();
        });
    }

    void connect() {
        if (!options.sources.useSystemBus) return;
        try {
            connection = sdbus::createSystemBusConnection();
            queries = sdbus::createSystemBusConnection();
            const auto add = [&](const std::string& rule, const char* service) {
                // The handlers hold a bare `this`, so disconnect() has to drop them before the
                // state goes away.
                matches.push_back(connection->addMatch(
                    rule, [this, service](sdbus::Message& message) { onSignal(message, service); }));
            };
            add("type='signal',sender='org.freedesktop.UPower',interface='org.freedesktop.UPower',member='DeviceAdded'",
                kUPower);
            add("type='signal',sender='org.freedesktop.UPower',interface='org.freedesktop.UPower',member='DeviceRemoved'",
                kUPower);
            // Has no path, so that changes on every UPower device match as well as those on its
            // main object.
            add("type='signal',sender='org.freedesktop.UPower',interface='org.freedesktop.DBus.Properties',"
                "member='PropertiesChanged'",
                kUPower);
            add("type='signal',sender='net.hadess.PowerProfiles',interface='org.freedesktop.DBus.Properties',"
                "member='PropertiesChanged',path='/net/hadess/PowerProfiles',arg0='net.hadess.PowerProfiles'",
                kPowerProfiles);
            // Created last, when every match is in place.
            loop.emplace(*connection, platform::log::Logger(WexBase::BuildIdentity::identifier("Power"), "HostPowerMonitor"),
                         "Lost the system bus; following the kernel's power supplies only", [this] { lost(); });
        } catch (const sdbus::Error&) {
            // A half-made setup is undone completely: poll() takes a null `connection` to mean
            // that the kernel's supplies are the only source.
            matches.clear();
            connection.reset();
            queries.reset();
        }
    }

    // UPower went with the bus: observers read again, from the kernel's
    // supplies now.
    void lost() {
        // Set before the notification is queued, so polls that follow it no longer ask the bus for
        // UPower's owner.
        busLost = true;
        queue.async([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->notify();
        });
    }

    void disconnect() {
        // The loop and the match slots both depend on the connection and so go before it;
        // `queries`, which the handlers use, goes last.
        loop.reset();
        matches.clear();
        connection.reset();
        queries.reset();
    }

    // Reads the kernel's supplies while UPower does not run; a change notifies.
    void poll() {
        // While UPower has an owner its signals tell of changes, and the kernel reading is left as
        // it was.
        if (connection && !busLost && !ownerOf(kUPower).empty()) return;
        auto current = kernelSources(options.sources.powerSupplyRoot);
        if (!current) return; // a failed read changes nothing
        bool changed = false;
        {
            WexBase::UnfairLockGuard guard(lock);
            // The first reading has nothing to compare with and notifies nobody: capacities of 80,
            // 80 and 79 in turn notify once, at the third.
            changed = lastKernel.has_value() && *lastKernel != *current;
            lastKernel = std::move(current);
        }
        // notify() takes the lock itself, so the block above has to release it first.
        if (changed) notify();
    }

    // Arms one timer, whose work polls and then arms the next. The interval therefore starts when
    // a poll has ended, and a slow poll delays the next one instead of overlapping it. `running`
    // is checked under the lock that the destructor holds to clear it, so no timer is armed after
    // that.
    void schedule() {
        WexBase::UnfairLockGuard guard(lock);
        if (!running) return;
        timer = queue.asyncAfter(options.pollInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->poll();
                self->schedule();
            }
        });
    }
};

HostPowerMonitor::HostPowerMonitor(Options options) : state_(std::make_shared<State>(std::move(options))) {
    state_->connect();
    // Queued only after connect(), because poll() reads the bus members without the lock. Polling
    // right away sets the baseline now and not a whole interval later.
    state_->queue.async([weak = std::weak_ptr(state_)] {
        if (auto state = weak.lock()) state->poll();
    });
    state_->schedule();
}

HostPowerMonitor::~HostPowerMonitor() {
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        // Clearing the flag stops a poll already under way from arming another timer, which
        // cancelling the present one would not.
        state_->running = false;
        if (state_->timer) state_->timer->cancel();
    }
    state_->disconnect();
}

WexBase::Cancellable HostPowerMonitor::observe(std::function<void()> changed) {
    std::uint64_t id = 0;
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        // Ids are counted up and not reused, so an old token cannot remove a later observer.
        id = state_->nextObserver++;
        state_->observers.emplace(id, std::move(changed));
    }
    // The token holds the state weakly and does nothing when it ends after the monitor.
    return WexBase::Cancellable([weak = std::weak_ptr(state_), id] {
        if (auto state = weak.lock()) {
            WexBase::UnfairLockGuard guard(state->lock);
            state->observers.erase(id);
        }
    });
}

} // namespace platform::power
