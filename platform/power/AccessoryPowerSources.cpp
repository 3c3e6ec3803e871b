/*
 * Gathers the battery levels of accessories from published sources, BlueZ, UPower and the kernel's
 * power supply folder, and merges them into one description per accessory. The monitor reads this
 * list on its queue, once at start, then at an interval and whenever a change is announced,
 * compares it with the last successful read and posts notifications for the differences. Its state
 * is shared with queued work through weak pointers and guarded by one lock, which is not held
 * during reads and posts. stop() ends the timer and the announcements and waits for a read under
 * way, after which the sources may be taken down.
 */
#include "platform/power/AccessoryPowerSources.hpp"

#include "platform/power/PublishedPowerSources.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <cmath>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

namespace platform::power {

namespace {

using WexBase::Value;

// Gives nothing for a missing, unreadable or empty file. A file that starts with a line break
// gives an empty string instead, so callers that need content check for that too.
std::optional<std::string> firstLineOf(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

// The characters pass as unsigned char because toupper() is undefined for negative values, which
// plain char can hold for non-ASCII bytes.
std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A stable number per accessory, so that consumers see the same source again.
std::int64_t powerSourceNumber(const std::string& identifier) {
    // FNV-1a over the bytes in 32 bits; the unsigned multiplication wraps by design. The result
    // depends on the identifier alone, so it survives restarts, but two identifiers can share a
    // number.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : identifier) hash = (hash ^ c) * 16777619u;
    // Dropping the top bit keeps the number within 0 to 2147483647, so it also fits a signed
    // 32-bit integer.
    return static_cast<std::int64_t>(hash & 0x7FFFFFFF);
}

// Callers pass the identifier in its final spelling, with Bluetooth addresses in upper case: the
// source number is computed from it, and another case would give another number. Max Capacity is
// fixed at 100, so percentage is used as the current capacity unchanged.
Value::Dictionary baseDescription(const std::string& identifier, const std::string& name, const std::string& transport,
                                  std::int64_t percentage, bool charging) {
    return Value::Dictionary{
        {"Name", name},
        {"Type", "Accessory Source"},
        {"Transport Type", transport},
        {"Power Source ID", powerSourceNumber(identifier)},
        {"Power Source State", charging ? "AC Power" : "Battery Power"},
        {"Current Capacity", percentage},
        {"Max Capacity", std::int64_t{100}},
        {"Is Charging", charging},
        {"Part Identifier", "Single"},
        {"Accessory Identifier", identifier},
    };
}

// The stored type must be exactly T. A property of another type counts as missing, where get()
// would throw.
template <class T>
std::optional<T> property(const std::map<std::string, sdbus::Variant>& properties, const char* name) {
    const auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>()) return std::nullopt;
    return found->second.get<T>();
}

// Vendor, product and the vendor identifier's source (1 Bluetooth SIG, 2 USB)
// of a "bluetooth:" or "usb:" Modalias.
void addModalias(Value::Dictionary& description, const std::string& modalias) {
    // The Bluetooth form is tried first and the source becomes 2 only when that fails. If neither
    // form parses, the description stays without all three entries.
    std::int64_t source = 1;
    auto parsed = platform::bluetooth::parseModalias(modalias);
    if (!parsed) {
        parsed = platform::bluetooth::parseUSBModalias(modalias);
        source = 2;
    }
    if (!parsed) return;
    description.set("Vendor ID", std::int64_t{parsed->vendorId});
    description.set("Product ID", std::int64_t{parsed->productId});
    description.set("Vendor ID Source", source);
}

// The devices with a Battery1, in path order; none when BlueZ is absent or
// does not catch up in time.
std::vector<Value::Dictionary> bluezBatteries(platform::bluetooth::BluezObjectManager& bluez,
                                              std::chrono::milliseconds timeout) {
    std::vector<Value::Dictionary> descriptions;
    // An empty list, not a failure: read() goes on with its other origins.
    if (!bluez.waitUntilCurrent(timeout)) return descriptions;
    for (const auto& device : bluez.devices()) {
        // A device needs both a level and an address, because the address becomes its identifier.
        if (!device.batteryPercentage || !device.address) continue;
        const auto address = device.address->string();
        const auto name = device.alias.value_or(address);
        // Only a percentage is taken from BlueZ, so charging is passed as false. The identifier is
        // in upper case to match the addresses found in UPower and kernel names.
        auto description = baseDescription(upper(address), name, "Bluetooth", *device.batteryPercentage, false);
        if (device.modalias) addModalias(description, *device.modalias);
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

// Six pairs of hex digits joined by colons, with the whole address in group 1. It is used with
// regex_search, so it finds the address inside a longer name: "hid-aa:bb:cc:dd:ee:ff-battery"
// gives "aa:bb:cc:dd:ee:ff". The static compiles it once, on first use.
const std::regex& macAddressPattern() {
    static const std::regex pattern("([0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5})");
    return pattern;
}

// The accessory category of a UPower device kind (none for kinds that are no accessory).
std::optional<std::string> categoryOfKind(std::uint32_t kind) {
    switch (kind) {
    case 5: return "Mouse";
    case 6: return "Keyboard";
    case 8: return "Phone";
    case 10: return "Tablet";
    case 11: return "Computer";
    case 12: return "Game Controller";
    case 13: return "Pencil";
    case 14: return "Trackpad";
    case 17: return "Headset";
    case 18: return "Speaker";
    case 19: return "Headphone";
    default: return std::nullopt;
    }
}

// UPower's peripheral devices; none when UPower does not answer.
std::optional<std::vector<Value::Dictionary>> upowerPeripherals(std::chrono::milliseconds timeout,
                                                               const std::set<std::string>& skipped) {
    // The bound holds for each call, not for the whole read: with three devices there are four
    // calls, which can take up to four times the timeout.
    const auto bound = std::chrono::duration_cast<std::chrono::microseconds>(timeout);
    std::vector<Value::Dictionary> descriptions;
    try {
        auto connection = sdbus::createSystemBusConnection();
        auto upower = sdbus::createProxy(*connection, "org.freedesktop.UPower", "/org/freedesktop/UPower");
        std::vector<sdbus::ObjectPath> paths;
        upower->callMethod("EnumerateDevices").onInterface("org.freedesktop.UPower").withTimeout(bound).storeResultsTo(paths);
        // Sorted so that the result has the same order whatever order UPower answers in.
        std::sort(paths.begin(), paths.end());
        for (const auto& path : paths) {
            std::map<std::string, sdbus::Variant> device;
            try {
                auto proxy = sdbus::createProxy(*connection, "org.freedesktop.UPower", path);
                proxy->callMethod("GetAll")
                    .onInterface("org.freedesktop.DBus.Properties")
                    .withTimeout(bound)
                    .withArguments(std::string("org.freedesktop.UPower.Device"))
                    .storeResultsTo(device);
            } catch (const sdbus::Error&) {
                // Only this device is dropped; an error outside the inner try gives up the whole
                // UPower read.
                continue; // went away meanwhile
            }
            if (property<bool>(device, "PowerSupply").value_or(false)) continue; // this computer's own supply
            // The defaults differ on purpose: a device that does not state PowerSupply is taken
            // for an accessory, and one that does not state IsPresent is taken to be there.
            if (!property<bool>(device, "IsPresent").value_or(true)) continue;
            const auto percentage = property<double>(device, "Percentage");
            // Clamping does not remove NaN, and rounding it to an integer has no defined value, so
            // such a level is dropped here.
            if (!percentage || !std::isfinite(*percentage)) continue;
            const auto serial = property<std::string>(device, "Serial").value_or("");
            const auto nativePath = property<std::string>(device, "NativePath").value_or(path);
            // The skipped names are kernel supply names, so this works for devices whose
            // NativePath is such a name.
            if (skipped.contains(nativePath)) continue;
            std::smatch match;
            // The serial is searched first and the native path only if that finds nothing, so
            // match holds the hit that counted. It points into these strings, which have to
            // outlive its use below.
            const bool bluetooth = std::regex_search(serial, match, macAddressPattern()) ||
                                   std::regex_search(nativePath, match, macAddressPattern());
            const std::string identifier = bluetooth ? upper(match[1]) : nativePath;
            const auto name = property<std::string>(device, "Model").value_or(identifier);
            // Clamped before rounding: 79.6 becomes 80 and 120.0 becomes 100.
            const auto level = static_cast<std::int64_t>(std::lround(std::clamp(*percentage, 0.0, 100.0)));
            // UPower's states: 1 charging, 4 fully charged (on the charger).
            const auto state = property<std::uint32_t>(device, "State").value_or(0);
            auto description = baseDescription(identifier, name, bluetooth ? "Bluetooth" : "USB", level, state == 1);
            // A kind without a category still yields a description, only without this entry.
            if (const auto category = categoryOfKind(property<std::uint32_t>(device, "Type").value_or(0))) {
                description.set("Accessory Category", *category);
            }
            descriptions.push_back(std::move(description));
        }
    } catch (const sdbus::Error&) {
        // Nothing, unlike an empty list, tells read() to ask the kernel instead. An empty list is
        // a valid answer that UPower knows no accessories.
        return std::nullopt;
    }
    return descriptions;
}

// The kernel's supplies of scope "Device"; none when the folder cannot be listed.
std::optional<std::vector<Value::Dictionary>> kernelDeviceSupplies(const std::filesystem::path& root,
                                                                  const std::set<std::string>& skipped) {
    std::error_code error;
    std::filesystem::directory_iterator entries(root, error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries) folders.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the result the same from read to read.
    std::sort(folders.begin(), folders.end());
    std::vector<Value::Dictionary> descriptions;
    for (const auto& folder : folders) {
        // A supply without a scope file compares unequal to "Device" and is left out as well.
        if (firstLineOf(folder / "scope") != "Device" || skipped.contains(folder.filename().string())) continue;
        const auto capacity = firstLineOf(folder / "capacity");
        // One to three digits only, so the conversion below can neither throw nor overflow. A
        // value such as "250" passes here and is cut to 100 there.
        if (!capacity || capacity->empty() || capacity->size() > 3 ||
            !std::all_of(capacity->begin(), capacity->end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        const auto supply = folder.filename().string();
        std::smatch match;
        const bool bluetooth = std::regex_search(supply, match, macAddressPattern());
        const std::string identifier = bluetooth ? upper(match[1]) : supply;
        const auto name = firstLineOf(folder / "model_name").value_or(supply);
        descriptions.push_back(baseDescription(identifier, name, bluetooth ? "Bluetooth" : "USB",
                                               std::min<std::int64_t>(std::stoll(*capacity), 100),
                                               firstLineOf(folder / "status") == "Charging"));
    }
    return descriptions;
}

// The names of the supplies whose device (the "device" link) is one of the claimed HID devices.
std::set<std::string> claimedSupplies(const std::filesystem::path& root, const std::set<std::filesystem::path>& claimed) {
    // The same device can be reached through different symbolic links, so both sides are resolved
    // to real paths before they are compared.
    std::set<std::string> names;
    if (claimed.empty()) return names;
    std::set<std::filesystem::path> devices;
    std::error_code error;
    for (const auto& device : claimed) devices.insert(std::filesystem::weakly_canonical(device, error));
    // If the folder cannot be listed, the iterator starts at its end and no names are returned.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        std::error_code unresolved;
        const auto device = std::filesystem::canonical(entry.path() / "device", unresolved);
        // A supply whose device link is missing or broken cannot be matched and stays unclaimed.
        if (!unresolved && devices.contains(device)) names.insert(entry.path().filename().string());
    }
    return names;
}

// The reference points into the description, so it is valid only while that lives and is not moved
// from. Without a string identifier it refers to a static empty string.
const std::string& identifierOf(const Value::Dictionary& description) {
    static const std::string none;
    const auto* value = description.find("Accessory Identifier");
    return value && value->stringValue() ? *value->stringValue() : none;
}

} // namespace

// Sources that announce nothing return an empty token; a monitor then learns of changes by polling
// alone.
WexBase::Cancellable AccessoryPowerSources::observeChanges(std::function<void()>) { return {}; }

SystemAccessoryPowerSources::SystemAccessoryPowerSources(AccessoryPowerSourcesOptions options)
    : options_(std::move(options)), client_(std::make_shared<Client>()) {
    WexBase::UnfairLockGuard guard(client_->lock);
    client_->bluez = options_.bluez;
}

// Connects on first need and keeps the client for later reads and observers. The lock is held
// while connecting, so two callers at once end up sharing one client.
std::shared_ptr<platform::bluetooth::BluezObjectManager> SystemAccessoryPowerSources::bluez() {
    WexBase::UnfairLockGuard guard(client_->lock);
    if (!client_->bluez) {
        try {
            client_->bluez = platform::bluetooth::BluezObjectManager::connect();
        } catch (const platform::bluetooth::BluetoothError&) {
            return nullptr; // no system bus now; the next read tries again
        }
    }
    return client_->bluez;
}

// Without the bus the token is empty, and nothing subscribes later for this caller when the bus
// appears; polling has to find the changes.
WexBase::Cancellable SystemAccessoryPowerSources::observeChanges(std::function<void()> changed) {
    if (!options_.useSystemBus) return {};
    const auto client = bluez();
    if (!client) return {};
    using Kind = platform::bluetooth::BluezEvent::Kind;
    using Changes = platform::bluetooth::DeviceChanges;
    return client->observe([changed = std::move(changed)](const platform::bluetooth::BluezEvent& event) {
        const bool withBattery = event.device && event.device->batteryPercentage.has_value();
        switch (event.kind) {
        // Reported without looking at a device, since the whole service coming or going can affect
        // every accessory at once.
        case Kind::serviceChanged: changed(); break;
        case Kind::deviceChanged:
            // Tests what changed rather than whether a battery is there now, so a battery that
            // disappeared is reported too. A change of name alone is not announced and shows up at
            // the next poll.
            if (event.changes.contains(Changes::batteryPercentage)) changed();
            break;
        case Kind::deviceAdded:
        case Kind::deviceRemoved:
            // A device without a battery is not part of what read() returns, so its coming or
            // going changes nothing.
            if (withBattery) changed();
            break;
        default: break;
        }
    });
}

// Published sources and BlueZ may contribute nothing without harm, but when neither UPower nor the
// kernel gives a list the whole read answers nothing. The monitor then keeps its last state
// instead of taking accessories for detached.
std::optional<std::vector<Value::Dictionary>> SystemAccessoryPowerSources::read() {
    const auto* published = options_.published;
    // Devices that a published source has claimed are left out of the UPower and kernel lists,
    // where they could appear under another identifier that the merge below would not recognise.
    const auto skipped =
        claimedSupplies(options_.powerSupplyRoot, published ? published->claimedDevices() : std::set<std::filesystem::path>{});
    std::vector<Value::Dictionary> bluezDescriptions;
    std::optional<std::vector<Value::Dictionary>> others;
    if (options_.useSystemBus) {
        if (const auto client = bluez()) bluezDescriptions = bluezBatteries(*client, options_.busTimeout);
        others = upowerPeripherals(options_.busTimeout, skipped);
    }
    // Reached with the bus turned off or UPower silent. An empty UPower answer does not lead here.
    if (!others) others = kernelDeviceSupplies(options_.powerSupplyRoot, skipped);
    if (!others) return std::nullopt;
    // One entry per accessory: the published one, else BlueZ's (with its
    // vendor and product), else UPower's or the kernel's.
    std::vector<Value::Dictionary> descriptions;
    std::set<std::string> described;
    // The first list to name an accessory wins, so the order of the add calls below is the order
    // of preference. Identifiers are compared in upper case: a published "aa:bb:cc:dd:ee:ff" keeps
    // out BlueZ's "AA:BB:CC:DD:EE:FF". The list is taken by value so that its entries can be moved
    // out.
    const auto add = [&](std::vector<Value::Dictionary> list) {
        for (auto& description : list) {
            if (described.insert(upper(identifierOf(description))).second) descriptions.push_back(std::move(description));
        }
    };
    if (published) add(published->descriptions());
    add(std::move(bluezDescriptions));
    add(std::move(*others));
    return descriptions;
}

// Held by a shared pointer in the monitor and by weak pointers in queued work. A strong pointer
// there would let pending work keep the state, and the queue inside it, alive.
struct AccessoryPowerSourceMonitor::State {
    State(std::shared_ptr<AccessoryPowerSources> sources, std::shared_ptr<platform::notify::NotifyCenter> center,
          Options options)
        : sources(std::move(sources)),
          interval(options.interval),
          center(std::move(center)),
          queue("AccessoryPowerSourceMonitor", {.clock = options.clock}) {}

    const std::shared_ptr<AccessoryPowerSources> sources;
    const std::chrono::milliseconds interval;
    const std::shared_ptr<platform::notify::NotifyCenter> center;
    const platform::dispatch::DispatchQueue queue;

    WexBase::UnfairLock lock;
    // The last successful read by identifier; without a value until there has been one.
    std::optional<std::map<std::string, Value::Dictionary>> last WEX_GUARDED_BY(lock);
    // The next poll, kept so that stop() can cancel it.
    std::optional<platform::dispatch::WorkItem> timer WEX_GUARDED_BY(lock);
    bool running WEX_GUARDED_BY(lock) = false;
    // A read for an announced change is queued and has not started yet.
    bool announcedReadQueued WEX_GUARDED_BY(lock) = false;
    // The subscription made by start(); stop() moves it out to cancel it without the lock.
    WexBase::Cancellable announcements WEX_GUARDED_BY(lock);

    // Reads without the lock because a read can block for several bus timeouts. Comparing and
    // storing happen in one locked step, and posting follows after the lock is released.
    void check() {
        auto read = sources->read();
        if (!read) return; // nothing known changed
        std::map<std::string, Value::Dictionary> current;
        for (auto& description : *read) current.insert_or_assign(identifierOf(description), std::move(description));
        bool attached = false;
        bool changed = false;
        {
            WexBase::UnfairLockGuard held(lock);
            // Before the first successful read the past counts as empty, so accessories found then
            // are posted as attached, while an empty first read posts nothing.
            const auto previous = last.value_or(std::map<std::string, Value::Dictionary>{});
            std::set<std::string> before;
            std::set<std::string> after;
            for (const auto& [identifier, description] : previous) before.insert(identifier);
            for (const auto& [identifier, description] : current) after.insert(identifier);
            // Compares the identifiers only, so a detached accessory counts as well as an attached
            // one. Going from A to A and B sets both flags; A falling from 80 to 79 sets only
            // changed.
            attached = before != after;
            changed = attached || previous != current;
            // Stored before posting, so a change whose post fails is not posted again by the next
            // check.
            last = std::move(current);
        }
        // A post fails only when the notification folder is unusable, and
        // then nobody can be listening; the poller goes on.
        try {
            if (attached) center->post(kAccessoryPowerSourceAttachNotification);
            if (changed) {
                center->post(kAccessoryPowerSourceNotification);
                center->post(kAccessoryPowerSourceTimeRemainingNotification);
            }
        } catch (const platform::notify::NotifyError&) {
        }
    }

    // A read for an announced change, unless one is queued already: it will
    // read what this one would.
    void readAnnounced(const std::shared_ptr<State>& self) {
        {
            WexBase::UnfairLockGuard held(lock);
            if (!running || announcedReadQueued) return;
            announcedReadQueued = true;
        }
        queue.async([weak = std::weak_ptr(self)] {
            const auto state = weak.lock();
            if (!state) return;
            {
                WexBase::UnfairLockGuard held(state->lock);
                // Cleared before the read, not after it: a change announced during the read may
                // come too late for it and must be able to queue another.
                state->announcedReadQueued = false;
                if (!state->running) return; // stopped while queued: its sources may be gone
            }
            state->check();
        });
    }

    // Arms one poll, which runs a check and then arms the next. The interval therefore starts
    // after a check ends, and slow reads cannot pile up polls: with 60 seconds and a read of 2,
    // polls start about 62 seconds apart.
    void schedule(const std::shared_ptr<State>& self) {
        WexBase::UnfairLockGuard held(lock);
        // stop() clears the flag under this same lock, so a check that finishes after that cannot
        // arm a new timer.
        if (!running) return;
        timer = queue.asyncAfter(interval, [weak = std::weak_ptr(self)] {
            if (auto state = weak.lock()) {
                state->check();
                state->schedule(state);
            }
        });
    }
};

AccessoryPowerSourceMonitor::AccessoryPowerSourceMonitor(std::shared_ptr<AccessoryPowerSources> sources,
                                                         std::shared_ptr<platform::notify::NotifyCenter> center,
                                                         Options options) {
    if (!sources || !center) throw std::invalid_argument("AccessoryPowerSourceMonitor needs its sources and a center");
    state_ = std::make_shared<State>(std::move(sources), std::move(center), std::move(options));
}

AccessoryPowerSourceMonitor::~AccessoryPowerSourceMonitor() { stop(); }

void AccessoryPowerSourceMonitor::start() {
    {
        WexBase::UnfairLockGuard lock(state_->lock);
        // A second start while running does nothing, so there is never a second chain of polls.
        if (state_->running) return;
        state_->running = true;
    }
    // The first read is queued before the subscription exists, so current values do not have to
    // wait for a full interval.
    state_->queue.async([weak = std::weak_ptr(state_)] {
        if (auto state = weak.lock()) state->check();
    });
    state_->schedule(state_);
    // Called without the lock because the callback takes it in readAnnounced(), and an
    // announcement may arrive before the token is stored.
    auto announcements = state_->sources->observeChanges([weak = std::weak_ptr(state_)] {
        if (auto state = weak.lock()) state->readAnnounced(state);
    });
    WexBase::UnfairLockGuard lock(state_->lock);
    state_->announcements = std::move(announcements);
}

void AccessoryPowerSourceMonitor::stop() {
    WexBase::Cancellable announcements;
    {
        WexBase::UnfairLockGuard lock(state_->lock);
        // Cleared before the timer is cancelled, so a poll that is already running finds it false
        // when it tries to arm the next one.
        state_->running = false;
        if (state_->timer) state_->timer->cancel();
        announcements = std::move(state_->announcements);
    }
    // Outside the lock: an announcement being delivered now takes it.
    announcements.cancel();
    // A read under way ends before stop returns: the owner may take its
    // sources (the published ones) down next. Reads queued behind it see the
    // monitor stopped and read nothing.
    state_->queue.sync([] {});
}

// Runs at once on the caller's thread, whether or not the monitor was started, and can overlap a
// check on the queue.
void AccessoryPowerSourceMonitor::check() { state_->check(); }

} // namespace platform::power
