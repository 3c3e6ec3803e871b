/*
 * Turns Bluetooth advertisements and headset motion into node and pose callbacks on the main
 * queue. Each advertisement updates table_ and posts an add, or an update with its flash; a single
 * clock timer, re-armed for the earliest deadline, posts the removals. lifecycleLock_ covers
 * running_, the observer tokens and the reader, tableLock_ the table and its timer, and
 * callbacksLock_ the callbacks. timerSerial_ tells the current timer from superseded ones.
 */
#include "Wexlo/About/BLEAboutWindowNodeProvider.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <vector>

namespace Wexlo {

namespace le = platform::bluetooth::le;
using platform::dispatch::postToMain;

namespace {

const le::ScanRequest kEveryAdvertiser{.everyAdvertiser = true};

std::shared_ptr<le::Central> systemCentral() {
    // BlueZ is reached over the system bus, so the connection decides which central is used.
    if (auto bluez = platform::bluetooth::BluezObjectManager::connectIfAvailable()) return le::BluezCentral::create(bluez);
    // No system bus: a central that never leaves "unsupported".
    auto central = std::make_shared<le::ReplayCentral>(
        std::vector<le::ReplayLine>{{0, le::CentralState::unsupported}}, platform::dispatch::Clock::boottime());
    central->begin();
    return central;
}

} // namespace

std::shared_ptr<BLEAboutWindowNodeProvider> BLEAboutWindowNodeProvider::make(Options options) {
    return std::shared_ptr<BLEAboutWindowNodeProvider>(new BLEAboutWindowNodeProvider(std::move(options)));
}

std::shared_ptr<BLEAboutWindowNodeProvider> BLEAboutWindowNodeProvider::make() { return make(Options{}); }

// A central or reader factory given in the options replaces the system's own.
BLEAboutWindowNodeProvider::BLEAboutWindowNodeProvider(Options options)
    : central_(options.central ? std::move(options.central) : systemCentral()),
      clock_(std::move(options.clock)),
      makeMotionReader_(options.makeMotionReader
                            ? std::move(options.makeMotionReader)
                            : [](platform::dispatch::DispatchQueue queue) { return WexCore::HeadsetMotionReader::make(queue); }),
      queue_("AboutWindowNodes", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated, .width = 0}) {}

BLEAboutWindowNodeProvider::~BLEAboutWindowNodeProvider() {
    // The observers capture this: no delivery may outlive it.
    stop();
}

void BLEAboutWindowNodeProvider::setAddNode(NodeCallback callback) { setCallback(&Callbacks::addNode, std::move(callback)); }
void BLEAboutWindowNodeProvider::setUpdateNode(NodeCallback callback) { setCallback(&Callbacks::updateNode, std::move(callback)); }
void BLEAboutWindowNodeProvider::setFlashNode(NodeCallback callback) { setCallback(&Callbacks::flashNode, std::move(callback)); }
void BLEAboutWindowNodeProvider::setRemoveNode(NodeCallback callback) { setCallback(&Callbacks::removeNode, std::move(callback)); }
void BLEAboutWindowNodeProvider::setPoseChanged(PoseCallback callback) { setCallback(&Callbacks::poseChanged, std::move(callback)); }

// Returns a copy taken under the lock, so the caller invokes it unlocked and the callback may
// itself replace callbacks. It is looked up when a delivery runs, not when it is posted.
template <class Callback>
Callback BLEAboutWindowNodeProvider::callback(Callback Callbacks::*member) const {
    WexBase::UnfairLockGuard guard(callbacksLock_);
    return callbacks_.*member;
}

void BLEAboutWindowNodeProvider::start() {
    std::shared_ptr<WexCore::HeadsetMotionReader> reader;
    {
        WexBase::UnfairLockGuard guard(lifecycleLock_);
        // An unauthorized central leaves running_ false, so a later start() can try again.
        if (running_ || central_->state() == le::CentralState::unauthorized) return;
        running_ = true;
        // Made at the first start and kept: a restart uses the same reader.
        if (!motionReader_) motionReader_ = makeMotionReader_(queue_);
        reader = motionReader_;
    }
    // The central keeps the request while its state leaves and regains
    // poweredOn; asking again at each poweredOn changes nothing.
    auto advertisements = central_->observeAdvertisements([this](const le::Advertisement& advertisement) { upsertNode(advertisement); });
    auto state = central_->observeState([this](le::CentralState state) {
        if (state == le::CentralState::poweredOn) central_->start(kEveryAdvertiser);
    });
    {
        WexBase::UnfairLockGuard guard(lifecycleLock_);
        advertisementsToken_ = std::move(advertisements);
        stateToken_ = std::move(state);
    }
    // The reader's callback holds the provider weakly, since the provider owns the reader and a
    // strong reference would form a cycle.
    const std::weak_ptr<BLEAboutWindowNodeProvider> weak = weak_from_this();
    reader->setMotionCallback([weak](const WexCore::HeadsetMotionReader::Sample& sample) {
        // The sample is converted to a pose before the hop, so only the pose travels to the main
        // queue.
        postToMain(weak, [pose = WexCore::RMQuaternion::fromSample(sample)](BLEAboutWindowNodeProvider& self) {
            if (const auto callback = self.callback(&Callbacks::poseChanged)) callback(pose);
        });
    });
    reader->activate();
}

void BLEAboutWindowNodeProvider::stop() {
    WexBase::Cancellable state, advertisements;
    std::shared_ptr<WexCore::HeadsetMotionReader> reader;
    bool wasRunning = false;
    {
        WexBase::UnfairLockGuard guard(lifecycleLock_);
        // Everything is moved out under the lock and cancelled after it, so cancelling never runs
        // with lifecycleLock_ held. A second stop() finds empty tokens and running_ false.
        wasRunning = std::exchange(running_, false);
        state = std::move(stateToken_);
        advertisements = std::move(advertisementsToken_);
        reader = motionReader_;
    }
    state.cancel();
    advertisements.cancel();
    // A provider that was not running leaves the central alone, which matters when the destructor
    // calls stop() again.
    if (wasRunning) central_->stop();
    if (reader) reader->invalidate();

    Clock::TimerId timer = 0;
    {
        WexBase::WriteGuard guard(tableLock_);
        // Nodes already announced stay in the table: heard after a restart, they are updated under
        // their old id rather than added twice.
        table_.dropDeadlines();
        timerArmed_ = false;
        // Cancelling cannot recall a callback that has already begun; the new serial makes it
        // return without expiring anything.
        ++timerSerial_;
        timer = std::exchange(timer_, 0);
    }
    if (timer != 0) clock_.cancel(timer);
}

void BLEAboutWindowNodeProvider::upsertNode(const le::Advertisement& advertisement) {
    const auto deadline = clock_.now() + kExpiry;
    AboutWindowNodeTable::Upserted upserted;
    std::optional<std::uint64_t> armSerial;
    {
        WexBase::WriteGuard guard(tableLock_);
        upserted = table_.upsert(advertisement.peripheral, advertisement.rssi, deadline);
        // One timer serves all peripherals. A node heard at 0 and again at 1 s still has its timer
        // fire at kExpiry; that finds the deadline moved 1 s later and re-arms for it.
        if (!timerArmed_) {
            timerArmed_ = true;
            armSerial = ++timerSerial_;
        }
    }
    const std::weak_ptr<BLEAboutWindowNodeProvider> weak = weak_from_this();
    // Neither is set for an advertiser beyond the node limit, so nothing is posted, though its
    // deadline still counts.
    if (upserted.added) {
        postToMain(weak, [node = *upserted.added](BLEAboutWindowNodeProvider& self) {
            if (const auto callback = self.callback(&Callbacks::addNode)) callback(node);
        });
    } else if (upserted.updated) {
        // Update and flash share one task, so no other main-queue work comes between them.
        postToMain(weak, [node = *upserted.updated](BLEAboutWindowNodeProvider& self) {
            if (const auto update = self.callback(&Callbacks::updateNode)) update(node);
            if (const auto flash = self.callback(&Callbacks::flashNode)) flash(node);
        });
    }
    // Armed after the guard above is released, because armTimer() takes tableLock_ itself.
    if (armSerial) armTimer(deadline, *armSerial);
}

void BLEAboutWindowNodeProvider::armTimer(Clock::TimePoint deadline, std::uint64_t serial) {
    const std::weak_ptr<BLEAboutWindowNodeProvider> weak = weak_from_this();
    // The timer holds the provider weakly, so a pending expiry does not keep it alive.
    const auto timer = clock_.schedule(deadline, [weak, serial] {
        if (const auto self = weak.lock()) self->expireDueNodes(serial);
    });
    WexBase::WriteGuard guard(tableLock_);
    // A timer superseded meanwhile (by stop()) finds its serial stale when it fires.
    if (timerSerial_ == serial) timer_ = timer;
}

void BLEAboutWindowNodeProvider::expireDueNodes(std::uint64_t serial) {
    std::vector<AboutWindowNode> removed;
    std::optional<std::pair<Clock::TimePoint, std::uint64_t>> next;
    {
        WexBase::WriteGuard guard(tableLock_);
        // stop() disarms and moves the serial on, so a timer from before it ends here, even if
        // start() has armed a new one since.
        if (serial != timerSerial_ || !timerArmed_) return;
        timerArmed_ = false;
        timer_ = 0;
        removed = table_.expire(clock_.now());
        // The next timer's serial is reserved under the same lock as the expiry, so an
        // advertisement arriving now sees timerArmed_ and does not arm a second one. With no
        // deadlines left, the next advertisement arms it.
        if (const auto earliest = table_.earliestDeadline()) {
            timerArmed_ = true;
            next.emplace(*earliest, ++timerSerial_);
        }
    }
    const std::weak_ptr<BLEAboutWindowNodeProvider> weak = weak_from_this();
    // Posted in deadline order, after the lock is released.
    for (auto& node : removed) {
        postToMain(weak, [node = std::move(node)](BLEAboutWindowNodeProvider& self) {
            if (const auto callback = self.callback(&Callbacks::removeNode)) callback(node);
        });
    }
    if (next) armTimer(next->first, next->second);
}

std::size_t BLEAboutWindowNodeProvider::nodeCount() const {
    // A read guard is enough, as counting changes nothing in the table.
    WexBase::ReadGuard guard(tableLock_);
    return table_.nodeCount();
}

std::size_t BLEAboutWindowNodeProvider::pendingExpiryCount() const {
    WexBase::ReadGuard guard(tableLock_);
    return table_.pendingExpiryCount();
}

} // namespace Wexlo
