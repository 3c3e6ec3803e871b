#include "mobile-device-client/LE/MobileDeviceBLEReader.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/LodoFoundation/HexString.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"
#include "WexBase/Error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace WexIMDClient {

namespace le = platform::bluetooth::le;
using WexBase::Value;
using WexFoundation::CancellationError;
using LinkState = MobileDeviceBLEData::ConnectionState;

namespace {

std::string shortAddress(const WexFoundation::WCBluetoothAddress& address) {
    return LodoFoundation::hexString(address.lsb());
}

std::string shortIdentifier(const WexBase::UUID& peripheral) { return LodoFoundation::shortID(peripheral); }

// "1 sec, 234 ms": abbreviated units, zero-valued units and fractions left out.
std::string formattedTimeout(std::int64_t milliseconds) {
    const auto seconds = milliseconds / 1000;
    const auto rest = milliseconds % 1000;
    if (seconds == 0 && rest != 0) return fmt::format("{} ms", rest);
    if (rest == 0) return fmt::format("{} sec", seconds);
    return fmt::format("{} sec, {} ms", seconds, rest);
}

} // namespace

const std::vector<std::string>& MobileDeviceBLEReader::serviceUUIDs() {
    static const std::vector<std::string> uuids{batteryServiceUUID, deviceInformationServiceUUID};
    return uuids;
}

const std::set<std::uint8_t>& MobileDeviceBLEReader::acceptedAdvertisementTypes() {
    static const std::set<std::uint8_t> types{0x10, 0x0C};
    return types;
}

const std::set<std::string>& MobileDeviceBLEReader::unsupportedModelPrefixes() {
    static const std::set<std::string> prefixes{"DovezTV", "Watch", "AudioAccessory", "Mac", "iMac"};
    return prefixes;
}

bool MobileDeviceBLEReader::isSupportedModel(std::string_view model) {
    return std::none_of(unsupportedModelPrefixes().begin(), unsupportedModelPrefixes().end(),
                        [&](const std::string& prefix) { return model.starts_with(prefix); });
}

std::shared_ptr<MobileDeviceBLEReader> MobileDeviceBLEReader::make(const MobileDevicesControllerConfiguration& configuration,
                                                                   Options options) {
    std::shared_ptr<MobileDeviceBLEReader> reader(new MobileDeviceBLEReader(configuration, std::move(options)));
    reader->loadUnsupportedPeripheralIdentifiers();
    return reader;
}

MobileDeviceBLEReader::MobileDeviceBLEReader(const MobileDevicesControllerConfiguration& configuration, Options options)
    : options_(std::move(options)),
      defaults_(options_.defaults ? *options_.defaults : WexFoundation::wexloGroupDefaults()),
      clock_(options_.clock ? *options_.clock : platform::dispatch::Clock::steady()),
      logger_(mobileDeviceLog().prefixed("MobileDeviceBLEController")),
      centralQueue_("MobileDeviceBLE", {.qualityOfService = platform::dispatch::QualityOfService::utility,
                                        .width = 4,
                                        .clock = &clock_}),
      centralStateStream_(WexFoundation::BufferingPolicy::bufferingNewest(1)),
      deviceDataStream_(WexFoundation::BufferingPolicy::bufferingNewest(16)) {
    setConfiguration(configuration);
}

MobileDeviceBLEReader::~MobileDeviceBLEReader() {
    std::shared_ptr<LiveBackend> live;
    {
        WexBase::UnfairLockGuard guard(centralLock_);
        live = std::move(central_);
    }
    if (live) live->tokens.clear();
}

WexBase::Date MobileDeviceBLEReader::now() const { return options_.now ? options_.now() : WexBase::Date::now(); }

// --- the backend --------------------------------------------------------------

MobileDeviceBLEBackend MobileDeviceBLEReader::central() {
    WexBase::UnfairLockGuard guard(centralLock_);
    if (central_) return central_->backend;
    auto live = std::make_shared<LiveBackend>();
    live->backend = options_.makeBackend ? options_.makeBackend() : makeBluezMobileDeviceBLEBackend();
    if (madeCentral_) logger_.log("Recreated central");
    madeCentral_ = true;
    const std::weak_ptr<MobileDeviceBLEReader> weak = weak_from_this();
    // The state is handled where it arrives, so that the stream keeps its order.
    live->tokens.push_back(live->backend.central->observeState([weak](CentralState state) {
        if (auto self = weak.lock()) self->centralDidUpdateState(state);
    }));
    live->tokens.push_back(live->backend.central->observeAdvertisements([weak](const le::Advertisement& advertisement) {
        auto self = weak.lock();
        if (!self) return;
        self->centralQueue_.async([weak, advertisement] {
            if (auto self = weak.lock()) self->centralDidDiscover(advertisement);
        });
    }));
    live->tokens.push_back(live->backend.gatt->observe([weak](const le::GattEvent& event) {
        auto self = weak.lock();
        if (!self) return;
        self->centralQueue_.async([weak, event] {
            if (auto self = weak.lock()) self->handle(event);
        });
    }));
    central_ = live;
    return live->backend;
}

std::optional<MobileDeviceBLEBackend> MobileDeviceBLEReader::existingCentral() const {
    WexBase::UnfairLockGuard guard(centralLock_);
    if (!central_) return std::nullopt;
    return central_->backend;
}

void MobileDeviceBLEReader::centralDidUpdateState(CentralState state) {
    logger_.log("centralManagerDidUpdateState(_:) " + description(state));
    centralStateStream_.send(state);
}

std::optional<MobileDeviceBLEReader::Address> MobileDeviceBLEReader::addressOf(const UUID& peripheral,
                                                                               const MobileDeviceBLEBackend& backend) const {
    auto found = backend.central->address(peripheral);
    if (!found) found = backend.gatt->address(peripheral);
    if (!found) return std::nullopt;
    const auto& bytes = found->address.bytes();
    return Address(WexBase::Data(bytes.begin(), bytes.end()));
}

// --- the unsupported list ------------------------------------------------------

void MobileDeviceBLEReader::loadUnsupportedPeripheralIdentifiers() {
    auto& standard = options_.standardDefaults ? *options_.standardDefaults : platform::defaults::Defaults::standard();
    if (standard.boolForKey(resetUnsupportedPeripheralsKey).value_or(false)) {
        logger_.log("Resetting unsupported peripheral identifiers (ResetUnsupportedMobilePeripherals)");
        defaults_.removeValue(unsupportedPeripheralIdentifiersKey);
        defaults_.removeValue(unsupportedPeripheralMarkDatesKey);
        return;
    }
    const auto stored = defaults_.arrayForKey(unsupportedPeripheralIdentifiersKey).value_or(Value::Array{});
    const auto dates = defaults_.dictionaryForKey(unsupportedPeripheralMarkDatesKey).value_or(Value::Dictionary{});
    const auto current = now();
    std::map<UUID, std::optional<WexBase::Date>> loaded;
    std::set<std::string> expired;
    for (const auto& entry : stored) {
        const auto* text = entry.stringValue();
        if (!text) continue;
        const auto identifier = UUID::fromString(*text);
        if (!identifier) continue;
        std::optional<WexBase::Date> markedAt;
        if (const auto* found = dates.find(identifier->uuidString())) markedAt = found->dateValue();
        if (markedAt && current.secondsSinceReferenceDate - markedAt->secondsSinceReferenceDate > unsupportedMarkLifetime) {
            expired.insert(identifier->uuidString());
            continue;
        }
        loaded[*identifier] = markedAt;
    }
    {
        WexBase::UnfairLockGuard guard(unsupportedLock_);
        unsupported_ = std::move(loaded);
    }
    if (expired.empty()) return;
    try {
        defaults_.modifyValue(unsupportedPeripheralIdentifiersKey, [&](const std::optional<Value>& value) -> std::optional<Value> {
            if (!value || !value->arrayValue()) return value;
            Value::Array kept;
            for (const auto& entry : *value->arrayValue()) {
                if (!entry.stringValue() || !expired.count(*entry.stringValue())) kept.push_back(entry);
            }
            return Value(std::move(kept));
        });
        defaults_.modifyValue(unsupportedPeripheralMarkDatesKey, [&](const std::optional<Value>& value) -> std::optional<Value> {
            if (!value || !value->dictionaryValue()) return value;
            auto kept = *value->dictionaryValue();
            for (const auto& identifier : expired) kept.remove(identifier);
            return Value(std::move(kept));
        });
    } catch (const std::exception& error) {
        logger_.errorLog("Cannot forget expired unsupported peripherals: " + logDescription(error));
    }
}

void MobileDeviceBLEReader::markPeripheralNotSupported(const UUID& peripheral, bool forGood) {
    logger_.log("Persisting peripheral not supported for " + shortIdentifier(peripheral));
    const auto markedAt = forGood ? std::nullopt : std::optional<WexBase::Date>(now());
    {
        WexBase::UnfairLockGuard guard(unsupportedLock_);
        unsupported_[peripheral] = markedAt;
    }
    const auto text = peripheral.uuidString();
    try {
        // Other processes add to the same list: each mark is added in place.
        defaults_.modifyValue(unsupportedPeripheralIdentifiersKey, [&](const std::optional<Value>& value) -> std::optional<Value> {
            Value::Array identifiers;
            if (value && value->arrayValue()) identifiers = *value->arrayValue();
            const bool present = std::any_of(identifiers.begin(), identifiers.end(), [&](const Value& entry) {
                return entry.stringValue() && *entry.stringValue() == text;
            });
            if (!present) identifiers.push_back(Value(text));
            return Value(std::move(identifiers));
        });
        defaults_.modifyValue(unsupportedPeripheralMarkDatesKey, [&](const std::optional<Value>& value) -> std::optional<Value> {
            Value::Dictionary dates;
            if (value && value->dictionaryValue()) dates = *value->dictionaryValue();
            if (markedAt) dates.set(text, Value(*markedAt));
            else dates.remove(text);
            if (dates.empty()) return std::nullopt;
            return Value(std::move(dates));
        });
    } catch (const std::exception& error) {
        logger_.errorLog("Cannot persist unsupported peripheral: " + logDescription(error));
    }
    if (const auto backend = existingCentral()) backend->gatt->disconnect(peripheral);
}

std::set<WexBase::UUID> MobileDeviceBLEReader::unsupportedPeripheralIdentifiers() const {
    const auto current = now();
    WexBase::UnfairLockGuard guard(unsupportedLock_);
    std::set<UUID> result;
    for (const auto& [identifier, markedAt] : unsupported_) {
        if (!markedAt || current.secondsSinceReferenceDate - markedAt->secondsSinceReferenceDate <= unsupportedMarkLifetime) {
            result.insert(identifier);
        }
    }
    return result;
}

bool MobileDeviceBLEReader::isUnsupported(const UUID& peripheral) {
    const auto current = now();
    WexBase::UnfairLockGuard guard(unsupportedLock_);
    const auto found = unsupported_.find(peripheral);
    if (found == unsupported_.end()) return false;
    if (found->second && current.secondsSinceReferenceDate - found->second->secondsSinceReferenceDate > unsupportedMarkLifetime) {
        unsupported_.erase(found);
        return false;
    }
    return true;
}

// --- fetching -------------------------------------------------------------------

std::optional<WexFoundation::Task<MobileDeviceBLEData>> MobileDeviceBLEReader::existingFetchTask(const Address& address) const {
    return fetchDataTaskByAddress_.withLock([&](auto& tasks) -> std::optional<WexFoundation::Task<MobileDeviceBLEData>> {
        const auto found = tasks.find(address);
        if (found == tasks.end() || found->second.task.isCancelled()) return std::nullopt;
        return found->second.task;
    });
}

bool MobileDeviceBLEReader::hasPendingFetch(const UUID& peripheral) const {
    const auto address = dataByPeripheralID_.withLock([&](auto& records) -> std::optional<Address> {
        const auto found = records.find(peripheral);
        if (found == records.end()) return std::nullopt;
        return found->second.data.address;
    });
    return address && existingFetchTask(*address).has_value();
}

MobileDeviceBLEData MobileDeviceBLEReader::fetchData(const Address& address, const std::optional<UUID>& peripheralIdentifier) {
    const double seconds = configuration().bluetoothScanTimeoutInSeconds * 1000;
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= static_cast<double>(std::numeric_limits<std::int64_t>::max())) {
        throw WexBase::Error("The Bluetooth LE read limit is not a usable time.");
    }
    const auto milliseconds = static_cast<std::int64_t>(seconds);
    // Joining and starting are decided under the table's lock, so that an
    // address never has two fetches.
    std::optional<WexFoundation::Task<MobileDeviceBLEData>> joined;
    std::optional<WexFoundation::Task<MobileDeviceBLEData>> started;
    fetchDataTaskByAddress_.withLock([&](auto& tasks) {
        if (const auto found = tasks.find(address); found != tasks.end() && !found->second.task.isCancelled()) {
            joined = found->second.task;
            return;
        }
        const auto startedAt = now();
        const auto fetchId = ++nextFetchId_;
        logger_.log("Fetch data for " + shortAddress(address) + " with timeout " + formattedTimeout(milliseconds));
        const std::weak_ptr<MobileDeviceBLEReader> weak = weak_from_this();
        auto task = WexFoundation::Task<MobileDeviceBLEData>::start(
            [weak, address, peripheralIdentifier, startedAt, milliseconds, fetchId](std::stop_token outer) {
                auto self = weak.lock();
                if (!self) throw CancellationError();
                try {
                    auto data = WexFoundation::withTimeout(
                        std::chrono::milliseconds(milliseconds),
                        // Runs on after the limit until it sees the stop: it owns what it uses.
                        [self, address, peripheralIdentifier, startedAt, fetchId, outer](std::stop_token inner) {
                            // Either the time limit or invalidate() ends the operation.
                            std::stop_source either;
                            std::stop_callback byLimit(inner, [&] { either.request_stop(); });
                            std::stop_callback byCancel(outer, [&] { either.request_stop(); });
                            return self->performFetch(address, peripheralIdentifier, startedAt, fetchId, either.get_token());
                        },
                        std::nullopt, self->clock_);
                    self->endFetch(address, fetchId);
                    return data;
                } catch (...) {
                    // The operation may still be ending: the entry goes now,
                    // so that the next call starts afresh.
                    self->endFetch(address, fetchId);
                    throw;
                }
            });
        tasks.insert_or_assign(address, PendingFetch{fetchId, task});
        started = task;
    });
    if (joined) return joined->value();
    auto data = started->value();
    logger_.log("✅ Fetch succeeded for device " + shortAddress(address) + ": " + data.summary());
    return data;
}

void MobileDeviceBLEReader::endFetch(const Address& address, std::uint64_t fetchId) {
    fetchDataTaskByAddress_.withLock([&](auto& tasks) {
        if (const auto found = tasks.find(address); found != tasks.end() && found->second.id == fetchId) tasks.erase(found);
    });
}

MobileDeviceBLEData MobileDeviceBLEReader::performFetch(const Address& address, const std::optional<UUID>& peripheralIdentifier,
                                                        WexBase::Date startedAt, std::uint64_t fetchId,
                                                        std::stop_token stop) {
    // Subscribed first, so that no record sent from now on is missed.
    auto records = deviceDataStream_.subscribe();
    const auto cleanUp = [&] {
        // Without making a backend that invalidate() dropped.
        endFetch(address, fetchId);
        stopScanIfIdle();
        disconnectPeripheral(address);
    };
    try {
        // A fetch that invalidate() ended before it began makes no backend.
        if (!stop.stop_requested()) {
            auto backend = central();
            const auto known = knownPeripheral(address, peripheralIdentifier);
            bool scan = !known;
            if (known) {
                logger_.log("Found known peripheral " + shortIdentifier(*known) + " for " + shortAddress(address) +
                            ", scan is not required");
                waitForPoweredOn(stop);
                const auto listed = backend.gatt->peripherals({*known});
                if (!listed.empty() && listed.front().connected) {
                    connect(*known);
                } else {
                    // Connecting a bonded phone that is not in range for LE may
                    // bring up its classic link: wait until it advertises.
                    awaitingAdvertisement_.withLock([&](auto& waiting) { waiting.insert(*known); });
                    scan = true;
                }
            } else {
                logger_.log("No known peripheral for " + shortAddress(address) + ", scan is required");
            }
            if (scan && !stop.stop_requested() && !backend.central->isScanning()) {
                logger_.log("Starting central scan");
                waitForPoweredOn(stop);
                if (!stop.stop_requested()) backend.central->start({.acceptOtherTypes = true});
            }
        }
        while (const auto data = records.next(stop)) {
            if (data->address == address && data->batteryUpdateTime &&
                data->batteryUpdateTime->secondsSinceReferenceDate >= startedAt.secondsSinceReferenceDate) {
                cleanUp();
                return *data;
            }
        }
    } catch (...) {
        cleanUp();
        throw;
    }
    logger_.warningLog("🟥 Timed out attempting to find device " + shortAddress(address));
    cleanUp();
    throw CancellationError();
}

std::optional<WexBase::UUID> MobileDeviceBLEReader::knownPeripheral(const Address& address,
                                                                   const std::optional<UUID>& peripheralIdentifier) {
    if (const auto remembered = peripheralByAddress_.withLock([&](auto& peripherals) -> std::optional<UUID> {
            const auto found = peripherals.find(address);
            if (found == peripherals.end()) return std::nullopt;
            return found->second;
        })) {
        return remembered;
    }
    const auto backend = central();
    // Peripherals found here have no advertisement: they are recorded with
    // their alias as name and no manufacturer data, so that their readings
    // can end the fetch.
    if (peripheralIdentifier) {
        const auto listed = backend.gatt->peripherals({*peripheralIdentifier});
        if (!listed.empty()) {
            const auto at = addressOf(listed.front().identifier, backend);
            // A peripheral now at another address is another device.
            if (!at || *at == address) {
                record(listed.front().identifier, address, listed.front().name.value_or(""), {});
                return listed.front().identifier;
            }
        }
    }
    for (const auto& peripheral : backend.gatt->connectedPeripherals(serviceUUIDs())) {
        const auto at = addressOf(peripheral.identifier, backend);
        if (!at || *at != address) continue;
        record(peripheral.identifier, address, peripheral.name.value_or(""), {});
        return peripheral.identifier;
    }
    return std::nullopt;
}

void MobileDeviceBLEReader::record(const UUID& peripheral, const Address& address, std::string name, WexBase::Data mfg) {
    const auto data = MobileDeviceBLEData::make(peripheral, address, now(), std::move(name), std::move(mfg));
    dataByPeripheralID_.withLock([&](auto& records) { records.try_emplace(peripheral, Versioned{0, data}); });
    peripheralByAddress_.withLock([&](auto& peripherals) { peripherals.insert_or_assign(address, peripheral); });
}

void MobileDeviceBLEReader::waitForPoweredOn(std::stop_token stop) {
    // Subscribed before the state is read, so that no change slips between.
    auto states = centralStateStream_.subscribe();
    const auto backend = existingCentral();
    if (!backend) return; // invalidated
    const auto state = backend->central->state();
    if (state == CentralState::poweredOn) return;
    logger_.log("Waiting for central powered on (currently " + description(state) + ")");
    while (const auto next = states.next(stop)) {
        if (*next == CentralState::poweredOn) break;
    }
    logger_.log("Done waiting for central powered on");
}

void MobileDeviceBLEReader::connect(const UUID& peripheral) {
    logger_.log("Retrieve data for " + shortIdentifier(peripheral));
    if (const auto backend = existingCentral()) backend->gatt->connect(peripheral);
}

void MobileDeviceBLEReader::stopScanIfIdle() {
    const auto backend = existingCentral();
    if (!backend || !backend->central->isScanning()) return;
    const auto pending = fetchDataTaskByAddress_.withLock([](auto& tasks) {
        return std::count_if(tasks.begin(), tasks.end(), [](const auto& entry) { return !entry.second.task.isCancelled(); });
    });
    if (pending > 0) return;
    if (backend->central->state() == CentralState::poweredOn) backend->central->stop();
    logger_.log("Central scan stopped");
}

void MobileDeviceBLEReader::disconnectPeripheral(const Address& address) {
    const auto peripheral = peripheralByAddress_.withLock([&](auto& peripherals) -> std::optional<UUID> {
        const auto found = peripherals.find(address);
        if (found == peripherals.end()) return std::nullopt;
        return found->second;
    });
    if (!peripheral) return;
    awaitingAdvertisement_.withLock([&](auto& waiting) { waiting.erase(*peripheral); });
    if (const auto backend = existingCentral()) backend->gatt->disconnect(*peripheral);
}

void MobileDeviceBLEReader::invalidate() {
    std::shared_ptr<LiveBackend> live;
    {
        WexBase::UnfairLockGuard guard(centralLock_);
        live = central_;
    }
    if (live && live->backend.central->state() == CentralState::poweredOn && live->backend.central->isScanning()) {
        live->backend.central->stop();
    }
    const auto tasks = fetchDataTaskByAddress_.withLock([](auto& pending) {
        auto taken = std::move(pending);
        pending.clear();
        return taken;
    });
    for (const auto& [address, fetch] : tasks) fetch.task.cancel();
    peripheralByAddress_.withLock([](auto& peripherals) { peripherals.clear(); });
    awaitingAdvertisement_.withLock([](auto& waiting) { waiting.clear(); });
    if (live) live->tokens.clear();
    dataByAddress_.withLock([](auto& records) { records.clear(); });
    dataByPeripheralID_.withLock([](auto& records) { records.clear(); });
    WexBase::UnfairLockGuard guard(centralLock_);
    if (central_ == live) central_.reset();
}

// --- discovery --------------------------------------------------------------------

void MobileDeviceBLEReader::centralDidDiscover(const le::Advertisement& advertisement) {
    const auto& peripheral = advertisement.peripheral;
    if (isUnsupported(peripheral)) return;
    const bool recorded = dataByPeripheralID_.withLock([&](auto& records) { return records.count(peripheral) > 0; });
    if (recorded) {
        // A known phone that waited for this sign of being in range.
        const bool waited = awaitingAdvertisement_.withLock([&](auto& waiting) { return waiting.count(peripheral) > 0; });
        if (waited && hasPendingFetch(peripheral)) {
            awaitingAdvertisement_.withLock([&](auto& waiting) { waiting.erase(peripheral); });
            connect(peripheral);
        }
        return;
    }
    if (!advertisement.name) return;
    const auto& mfg = advertisement.manufacturerData;
    if (mfg.size() < 3 || mfg[0] != manufacturerDataPrefix[0] || mfg[1] != manufacturerDataPrefix[1] ||
        !acceptedAdvertisementTypes().count(mfg[2])) {
        return;
    }
    const auto backend = existingCentral();
    if (!backend) return;
    const auto address = addressOf(peripheral, *backend);
    if (!address) {
        logger_.errorLog("Error retrieving address for " + shortIdentifier(peripheral));
        return;
    }
    if (!existingFetchTask(*address)) return;
    record(peripheral, *address, *advertisement.name, mfg);
    connect(peripheral);
}

std::optional<MobileDeviceBLEData> MobileDeviceBLEReader::recordForTesting(const UUID& peripheral) const {
    return dataByPeripheralID_.withLock([&](auto& records) -> std::optional<MobileDeviceBLEData> {
        const auto found = records.find(peripheral);
        if (found == records.end()) return std::nullopt;
        return found->second.data;
    });
}

std::optional<MobileDeviceBLEData> MobileDeviceBLEReader::recordForTesting(const Address& address) const {
    return dataByAddress_.withLock([&](auto& records) -> std::optional<MobileDeviceBLEData> {
        const auto found = records.find(address);
        if (found == records.end()) return std::nullopt;
        return found->second.data;
    });
}

// --- records ----------------------------------------------------------------------

void MobileDeviceBLEReader::updateData(const UUID& peripheral, bool notify,
                                       const std::function<void(MobileDeviceBLEData&)>& change) {
    const auto current = now();
    bool mark = false;
    bool forGood = false;
    // Read, change and write in one hold, so that overlapping updates of one
    // record keep each other's changes.
    const auto updated = dataByPeripheralID_.withLock([&](auto& records) -> std::optional<Versioned> {
        const auto found = records.find(peripheral);
        if (found == records.end()) return std::nullopt;
        auto copy = found->second.data;
        const auto previous = copy.state;
        change(copy);
        copy.updateTime = current;
        if (previous == LinkState::notSupported) {
            copy.state = LinkState::notSupported;
        } else if (copy.state == LinkState::notSupported) {
            mark = true;
            forGood = copy.model && !isSupportedModel(*copy.model);
        }
        found->second = Versioned{found->second.version + 1, copy};
        return found->second;
    });
    if (!updated) return;
    if (mark) markPeripheralNotSupported(updated->data.peripheral, forGood);
    dataByAddress_.withLock([&](auto& records) {
        auto& stored = records[updated->data.address];
        // A newer update of the record may have been stored here first.
        if (stored.version < updated->version || stored.data.id != updated->data.id) stored = *updated;
    });
    const auto& data = updated->data;
    if (notify && data.state != LinkState::notSupported && data.batteryUpdateTime && data.batteryLevel &&
        current.secondsSinceReferenceDate - data.batteryUpdateTime->secondsSinceReferenceDate <= batteryDataFreshnessInterval) {
        deviceDataStream_.send(data);
    }
}

// --- connection and GATT events ------------------------------------------------------

void MobileDeviceBLEReader::handle(const le::GattEvent& event) {
    switch (event.kind) {
    case le::GattEvent::Kind::connected: return didConnect(event.peripheral);
    case le::GattEvent::Kind::failedToConnect: return didFailToConnect(event.peripheral, event.error);
    case le::GattEvent::Kind::disconnected: return didDisconnect(event);
    case le::GattEvent::Kind::servicesModified: return didModifyServices(event.peripheral);
    case le::GattEvent::Kind::valueUpdated: return didUpdateValue(event);
    }
}

void MobileDeviceBLEReader::didConnect(const UUID& peripheral) {
    if (isUnsupported(peripheral)) {
        if (const auto backend = existingCentral()) backend->gatt->disconnect(peripheral);
        return;
    }
    if (!hasPendingFetch(peripheral)) return;
    logger_.log("Connected: " + shortIdentifier(peripheral));
    updateData(peripheral, false, [](MobileDeviceBLEData& data) { data.state = LinkState::connected; });
    discoverServices(peripheral);
}

void MobileDeviceBLEReader::discoverServices(const UUID& peripheral) {
    const auto backend = existingCentral();
    if (!backend) return;
    // BlueZ resolves every service at connection; the setting only narrows the list.
    const auto only = configuration().bluetoothScanAllServices ? std::nullopt : std::optional(serviceUUIDs());
    didDiscoverServices(peripheral, backend->gatt->services(peripheral, only));
}

void MobileDeviceBLEReader::didFailToConnect(const UUID& peripheral,
                                             const std::optional<platform::bluetooth::BluezCallError>& error) {
    if (!hasPendingFetch(peripheral)) return;
    if (error) logger_.errorLog("Connection failed for " + shortIdentifier(peripheral) + " - " + error->name);
    else logger_.warningLog("Connection failed for " + shortIdentifier(peripheral));
    updateData(peripheral, false, [](MobileDeviceBLEData& data) { data.state = LinkState::failed; });
}

void MobileDeviceBLEReader::didDisconnect(const le::GattEvent& event) {
    if (!hasPendingFetch(event.peripheral)) return;
    const auto tail = fmt::format(" (isReconnecting = {}) (ts: {})", event.isReconnecting ? "true" : "false", event.timestamp);
    if (!event.error) {
        logger_.log("Disconnected " + shortIdentifier(event.peripheral) + tail);
        return;
    }
    logger_.errorLog("Disconnected " + shortIdentifier(event.peripheral) + " - " + event.error->name + tail);
    updateData(event.peripheral, false, [reconnecting = event.isReconnecting](MobileDeviceBLEData& data) {
        data.state = reconnecting ? LinkState::connecting : LinkState::disconnected;
    });
}

void MobileDeviceBLEReader::didModifyServices(const UUID& peripheral) {
    if (!hasPendingFetch(peripheral)) return;
    logger_.log("Peripheral didModifyServices: " + shortIdentifier(peripheral));
    discoverServices(peripheral);
}

void MobileDeviceBLEReader::didDiscoverServices(const UUID& peripheral, const le::GattServices& services) {
    if (!hasPendingFetch(peripheral)) return;
    if (services.error) {
        logger_.errorLog("Error discovering services for " + shortIdentifier(peripheral) + " - " + services.error->name);
        updateData(peripheral, false, [](MobileDeviceBLEData& data) { data.state = LinkState::failed; });
        return;
    }
    for (const auto& service : services.services) {
        if (service.uuid == deviceInformationServiceUUID || service.uuid == batteryServiceUUID) {
            didDiscoverCharacteristics(peripheral, service);
        }
    }
}

void MobileDeviceBLEReader::didDiscoverCharacteristics(const UUID& peripheral, const le::GattService& service) {
    if (!hasPendingFetch(peripheral)) return;
    if (!service.characteristics) {
        updateData(peripheral, false, [](MobileDeviceBLEData& data) { data.state = LinkState::notSupported; });
        return;
    }
    const bool information = service.uuid == deviceInformationServiceUUID;
    const bool battery = service.uuid == batteryServiceUUID;
    if (!information && !battery) return;
    const std::string wanted = information ? modelNumberCharacteristicUUID : batteryLevelCharacteristicUUID;
    const auto& list = *service.characteristics;
    if (std::find(list.begin(), list.end(), wanted) != list.end()) {
        if (const auto backend = existingCentral()) backend->gatt->readValue(peripheral, service.uuid, wanted);
        return;
    }
    logger_.errorLog(std::string(information ? "Device model number characteristic not found for "
                                             : "Battery level characteristic not found for ") +
                     shortIdentifier(peripheral));
    updateData(peripheral, false, [](MobileDeviceBLEData& data) { data.state = LinkState::notSupported; });
}

void MobileDeviceBLEReader::didUpdateValue(const le::GattEvent& event) {
    const auto& peripheral = event.peripheral;
    if (!hasPendingFetch(peripheral)) return;
    const auto path = shortIdentifier(peripheral) + "/" + (event.service.empty() ? "<nil>" : event.service) + "/" +
                      event.characteristic;
    if (event.error) {
        logger_.errorLog("Error updating value for " + path + " - " + event.error->name);
        return;
    }
    if (!event.value) {
        logger_.warningLog("No data for " + path);
        return;
    }
    const auto& value = *event.value;
    if (value.empty()) {
        logger_.warningLog("Empty data for " + path);
        return;
    }
    if (event.characteristic == modelNumberCharacteristicUUID) {
        if (!LodoFoundation::isValidUTF8(value)) {
            logger_.warningLog(fmt::format("Invalid string for device model characteristic on {} ({} bytes)",
                                           shortIdentifier(peripheral), value.size()));
            return;
        }
        const std::string model(value.begin(), value.end());
        updateData(peripheral, false, [&](MobileDeviceBLEData& data) { data.model = model; });
        if (!isSupportedModel(model)) {
            logger_.log("Device " + shortIdentifier(peripheral) + " model not supported");
            updateData(peripheral, false, [](MobileDeviceBLEData& data) { data.state = LinkState::notSupported; });
            if (const auto backend = existingCentral()) backend->gatt->disconnect(peripheral);
        }
        return;
    }
    if (event.characteristic == batteryLevelCharacteristicUUID) {
        const std::int64_t level = value.front();
        if (level > 100) {
            logger_.warningLog(fmt::format("Received bogus battery level {} for {}", level, shortIdentifier(peripheral)));
            return;
        }
        const auto readAt = now();
        updateData(peripheral, true, [&](MobileDeviceBLEData& data) {
            data.batteryUpdateTime = readAt;
            data.batteryCharging = data.batteryLevel && *data.batteryLevel < level;
            data.batteryLevel = level;
        });
    }
}

} // namespace WexIMDClient
