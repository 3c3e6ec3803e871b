/*
 * Turns an LE peripheral into a name, an address and a paired flag, and remembers the outcome per
 * peripheral, failures included. A lookup tries the cache first and otherwise resolves through the
 * classic client, then through the peripheral's address and the directory; failures also go to the
 * central manager's deny list. Classic name changes and pairing notifications arrive from outside,
 * hop onto the queue through weak references and empty the cache. Activation starts these two
 * sources, and invalidation stops them so that they can be started again.
 */
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace WexCore {

using WexBase::Data;
using WexBase::UUID;
using WexFoundation::WCBluetoothAddress;

namespace {

constexpr std::string_view findMySuffix = " - Find My";

// Carries the raw bytes across in the order they are stored, with no reversal.
WCBluetoothAddress foundationAddress(const platform::bluetooth::BluetoothAddress& address) {
    const auto& bytes = address.bytes();
    return WCBluetoothAddress(Data(bytes.begin(), bytes.end()));
}

} // namespace

std::shared_ptr<PairingIdentitiesManager> PairingIdentitiesManager::make(std::shared_ptr<WexCentralManager> central,
                                                                         Options options) {
    // Checked before construction because activation and resolving dereference the classic client
    // without a test. The central manager, directory and notification streamer may be null and are
    // tested where they are used.
    if (!options.classicClient) throw std::invalid_argument("PairingIdentitiesManager needs the classic client");
    return std::shared_ptr<PairingIdentitiesManager>(new PairingIdentitiesManager(std::move(central), std::move(options)));
}

// Subscribes to nothing here: the callbacks need weak_from_this(), which is empty until a
// shared_ptr owns the object.
PairingIdentitiesManager::PairingIdentitiesManager(std::shared_ptr<WexCentralManager> central, Options options)
    : logger_(WexBase::BuildIdentity::identifier("WexCore"), "PairingIdentitiesManager"),
      classicClient_(std::move(options.classicClient)),
      directory_(std::move(options.directory)),
      notifications_(std::move(options.notifications)),
      queue_(options.queue ? *options.queue : platform::dispatch::DispatchQueue("PairingIdentitiesManager", {.clock = options.clock})),
      central_(std::move(central)) {}

PairingIdentitiesManager::~PairingIdentitiesManager() {
    // No other reference is left, so the queue's state may be touched here.
    notificationsTask_.reset();
    if (ignoreIdentityCacheTask_) ignoreIdentityCacheTask_->cancel();
    classicPeersObserver_.cancel();
}

void PairingIdentitiesManager::activate() {
    onQueue([this] {
        logger_.debug("activate()");
        // Each source has its own guard, so a repeated call does not register a second observer or
        // start a second thread.
        if (!isClassicPeersObservationSetup_) {
            classicPeersObserver_ = classicClient_->addEventObserver(
                ClassicDeviceClient::Event::deviceNameChanged,
                [weak = weak_from_this()](const WexClassic::BluetoothClassicDevice&) {
                    auto self = weak.lock();
                    if (!self) return;
                    // The cache may be touched on the queue alone, so the event is posted there.
                    // The weak reference is locked again inside because the manager can be gone by
                    // the time the work runs.
                    self->queue_.async([weak] {
                        if (auto manager = weak.lock()) manager->cachedIdentitiesByDeviceID_.clear();
                    });
                });
            isClassicPeersObservationSetup_ = true;
        }
        if (notifications_ && !notificationsTask_) {
            auto stream = std::make_shared<WexFoundation::AsyncStream<WexFoundation::SystemNotificationEntry>>(
                notifications_->stream(cacheInvalidatingNotifications_, std::chrono::seconds(1)));
            // The thread takes a strong reference per entry, not while it waits for the next one,
            // so an idle loop does not keep the manager alive.
            notificationsTask_.emplace([weak = weak_from_this(), stream](std::stop_token stop) {
                while (auto entry = stream->next(stop)) {
                    auto self = weak.lock();
                    if (!self) return;
                    self->queue_.async([weak, name = entry->id] {
                        if (auto manager = weak.lock()) manager->handlePairingNotification(name);
                    });
                }
            });
        }
    });
}

void PairingIdentitiesManager::invalidate() {
    std::optional<std::jthread> loop;
    onQueue([&] {
        logger_.debug("invalidate()");
        loop = std::move(notificationsTask_);
        // A moved-from optional still holds a value. Without this reset, activate() would take the
        // loop for running and not start a new one.
        notificationsTask_.reset();
    });
    // The loop is stopped and joined off the queue, which it posts to; the
    // rest runs after what it posted before it stopped, so no notification
    // work (each holds the manager while it runs) and no window timer is
    // left behind.
    loop.reset();
    onQueue([&] {
        if (ignoreIdentityCacheTask_) ignoreIdentityCacheTask_->cancel();
        ignoreIdentityCacheTask_.reset();
        // The cancelled timer would have closed the bypass window, so the flag is cleared by hand;
        // otherwise caching would stay off.
        setShouldIgnoreIdentityCache(false);
        classicPeersObserver_.cancel();
        isClassicPeersObservationSetup_ = false;
    });
}

void PairingIdentitiesManager::attach(std::shared_ptr<WexCentralManager> central) {
    onQueue([&] { central_ = std::move(central); });
}

void PairingIdentitiesManager::invalidateCachedIdentities() {
    onQueue([this] { cachedIdentitiesByDeviceID_.clear(); });
}

// Drops the cached answer but does not lift a deny-list entry; in this class a pairing
// notification does that.
void PairingIdentitiesManager::invalidateCachedIdentity(const UUID& peripheral) {
    onQueue([&] { cachedIdentitiesByDeviceID_.erase(peripheral); });
}

bool PairingIdentitiesManager::shouldIgnoreIdentityCache() const {
    return onQueue([this] { return shouldIgnoreIdentityCache_; });
}

std::size_t PairingIdentitiesManager::cachedIdentityCount() const {
    return onQueue([this] { return cachedIdentitiesByDeviceID_.size(); });
}

// Call on the queue: lookups read the flag there without a lock.
void PairingIdentitiesManager::setShouldIgnoreIdentityCache(bool value) {
    shouldIgnoreIdentityCache_ = value;
    logger_.debug(fmt::format("shouldIgnoreIdentityCache = {}", value));
}

void PairingIdentitiesManager::handlePairingNotification(const std::string& name) {
    logger_.debug(fmt::format("Received Bluetooth notification {}, resetting identities cache and ignoring cache for a bit",
                              name));
    // A notification at 0 s opens the window until 10 s; another at 7 s skips this block, so the
    // window still closes at 10 s, but the clearing below runs again.
    if (!shouldIgnoreIdentityCache_) {
        setShouldIgnoreIdentityCache(true);
        if (ignoreIdentityCacheTask_) ignoreIdentityCacheTask_->cancel();
        ignoreIdentityCacheTask_ = queue_.asyncAfter(cacheBypassWindow, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->setShouldIgnoreIdentityCache(false);
        });
    }
    cachedIdentitiesByDeviceID_.clear();
    // Advertisements of denied peripherals stop at the hook, so a peripheral denied before it was
    // paired would not be looked up again without this.
    if (central_) central_->clearDenyList();
}

std::optional<DevicePairingInfo> PairingIdentitiesManager::identity(const BLEIdentityRequest& request) {
    if (const auto shared = sharedIdentity(request)) return *shared;
    return std::nullopt;
}

std::shared_ptr<const DevicePairingInfo> PairingIdentitiesManager::sharedIdentity(const BLEIdentityRequest& request) {
    return onQueue([&]() -> std::shared_ptr<const DevicePairingInfo> {
        const UUID& key = request.peripheral.identifier;
        const bool bypass = shouldIgnoreIdentityCache_;
        if (!bypass) {
            const auto cached = cachedIdentitiesByDeviceID_.find(key);
            if (cached != cachedIdentitiesByDeviceID_.end()) {
                // A stored null is a real answer: it spares another resolve. Denying again on a
                // hit also informs a central manager attached after the failure was cached.
                if (!cached->second.found && central_) central_->addToDenyList(key);
                return cached->second.found;
            }
        }
        auto resolved = resolve(request);
        // Shared and const, so a caller's pointer stays valid after the cache entry is erased.
        auto answer = resolved ? std::make_shared<const DevicePairingInfo>(std::move(*resolved)) : nullptr;
        // Leaves before the insert and the denial, so a failure inside the window is simply tried
        // again on the next request.
        if (bypass) return answer;
        cachedIdentitiesByDeviceID_.insert_or_assign(key, IdentityResult{answer});
        if (!answer && central_) central_->addToDenyList(key);
        return answer;
    });
}

std::optional<DevicePairingInfo> PairingIdentitiesManager::resolve(const BLEIdentityRequest& request) {
    const Peripheral& peripheral = request.peripheral;
    std::optional<std::string> name;
    WCBluetoothAddress address{Data{}};
    bool isPaired = false;
    // Stays true on the classic route and when the directory has no match; a match brings its own
    // value.
    bool isVerified = true;

    const auto classic = classicClient_->classicDevice(peripheral.identifier.uuidString());
    // A classic record that is not paired counts as none and falls through to the address route.
    if (classic && classic->isPaired) {
        name = peripheral.name ? peripheral.name : std::optional<std::string>(classic->name);
        address = classic->address;
        isPaired = true;
        logger_.debug(fmt::format("Found classic device for {}: {}", peripheral.debugName(),
                                  WexClassic::privateAddress(address.dataRepresentation())));
    } else {
        const auto bytes = central_ ? central_->fetchAddressForPeripheral(peripheral.identifier) : std::nullopt;
        // A Bluetooth address has six bytes; the check must precede the copy into the fixed-size
        // array below.
        if (!bytes || bytes->size() != 6) {
            logger_.error(fmt::format("Couldn't find address for {}", peripheral.debugName()));
            return std::nullopt;
        }
        address = WCBluetoothAddress(*bytes);
        platform::bluetooth::BluetoothAddress::Bytes raw{};
        std::copy(bytes->begin(), bytes->end(), raw.begin());
        // The directory stands in for the classic stack's records: BlueZ's
        // resolution of the address (verified), else a guess by product.
        const auto match = directory_ ? directory_->identify(platform::bluetooth::BluetoothAddress(raw), request.data)
                                      : std::nullopt;
        std::optional<std::string> directoryName;
        if (match) {
            directoryName = match->device.alias;
            isPaired = match->device.paired;
            isVerified = match->verified;
            // The matched device's address replaces the one fetched for the peripheral, which can
            // differ because LE devices may advertise under random addresses.
            address = foundationAddress(match->device.address);
        }
        // The peripheral's own name wins over the directory's alias. With neither, the lookup
        // fails even though an address is known.
        if (peripheral.name) {
            name = peripheral.name;
        } else if (directoryName) {
            logger_.debug(fmt::format("Resolved name from the paired devices for {}: \"<redacted>\"", peripheral.debugName()));
            name = directoryName;
        } else {
            logger_.error(fmt::format("Couldn't resolve a name for {}", peripheral.debugName()));
            return std::nullopt;
        }
    }
    // "Buds - Find My" becomes "Buds": the match starts at index 4 and ten characters are erased.
    if (const auto at = name->find(findMySuffix); at != std::string::npos) name->erase(at, findMySuffix.size());
    DevicePairingInfo info{name, address, isPaired, isVerified};
    logger_.debug(fmt::format("Resolved pairing identity for {}: {}", peripheral.debugName(), info.description()));
    return info;
}

} // namespace WexCore
