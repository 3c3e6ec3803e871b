#pragma once

// The about window's node provider over the LE backend: every advertiser it
// hears is a node, and the head pose of HeadsetMotionReader is relayed.
//
// GUARANTEES
// - start() (once; a second does nothing) asks the central for every
//   advertiser whenever it is powered on, unless its state is unauthorized
//   then; it also activates the head-pose reader. stop() withdraws the
//   request, invalidates the reader and drops every pending expiry; the nodes
//   stay, so a peripheral heard after the next start() is updated and
//   flashed, not added, and one never heard again keeps its node until the
//   window goes.
// - Per advertisement: one table change inside one critical section, one
//   deadline update and at most one post to the main queue. The central's
//   thread never waits for the main thread.
// - A new advertiser becomes a node with index = the number of nodes held,
//   while fewer than kMaximumNodes are held; the others get an expiry but no
//   node. Indexes are never renumbered, so two nodes may share one.
// - A node is removed kExpiry after its latest advertisement. Expiries are
//   one deadline map and one timer on the options' clock.
// - Nodes carry a random id per peripheral for the provider's life (never
//   the address, nor the central's address-derived identifier), and always
//   isHighlighted false; no address or name leaves the provider and nothing
//   is logged per advertiser.
// - Callbacks and poses are posted to the main queue and hold the provider
//   weakly: none runs once it is gone.
//
//   auto provider = BLEAboutWindowNodeProvider::make();
//   provider->setAddNode([](const AboutWindowNode& node) { ... });
//   provider->start();

#include "Wexlo/About/AboutWindowNodeProvider.hpp"
#include "Wexlo/About/AboutWindowNodeTable.hpp"

#include "WexCore/Feeds/HeadsetMotionReader.hpp"

#include "platform/bluetooth/le/Central.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/ReadWriteLock.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace Wexlo {

class BLEAboutWindowNodeProvider final : public AboutWindowNodeProvider,
                                         public std::enable_shared_from_this<BLEAboutWindowNodeProvider> {
public:
    static constexpr std::size_t kMaximumNodes = AboutWindowNodeTable::kMaximumNodes;
    static constexpr std::chrono::seconds kExpiry{20};

    using MotionReaderFactory =
        std::function<std::shared_ptr<WexCore::HeadsetMotionReader>(platform::dispatch::DispatchQueue queue)>;

    struct Options {
        // BluezCentral on the system bus when null (one that stays
        // unsupported where there is no system bus).
        std::shared_ptr<platform::bluetooth::le::Central> central{};
        // The clock of the expiries.
        platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
        // HeadsetMotionReader::make when empty.
        MotionReaderFactory makeMotionReader{};
    };

    static std::shared_ptr<BLEAboutWindowNodeProvider> make(Options options);
    static std::shared_ptr<BLEAboutWindowNodeProvider> make();
    ~BLEAboutWindowNodeProvider() override;
    BLEAboutWindowNodeProvider(const BLEAboutWindowNodeProvider&) = delete;
    BLEAboutWindowNodeProvider& operator=(const BLEAboutWindowNodeProvider&) = delete;

    void setAddNode(NodeCallback callback) override;
    void setUpdateNode(NodeCallback callback) override;
    void setFlashNode(NodeCallback callback) override;
    void setRemoveNode(NodeCallback callback) override;
    void setPoseChanged(PoseCallback callback) override;

    void start() override;
    void stop() override;

    // For tests and benchmarks: the nodes held, and the peripherals whose expiry is pending.
    std::size_t nodeCount() const;
    std::size_t pendingExpiryCount() const;

private:
    using Clock = platform::dispatch::Clock;

    struct Callbacks {
        NodeCallback addNode, updateNode, flashNode, removeNode;
        PoseCallback poseChanged;
    };

    explicit BLEAboutWindowNodeProvider(Options options);

    // On the central's thread.
    void upsertNode(const platform::bluetooth::le::Advertisement& advertisement);
    // The timer of `serial` fired: removes every node whose deadline has passed.
    void expireDueNodes(std::uint64_t serial);
    void armTimer(Clock::TimePoint deadline, std::uint64_t serial);
    // The callback in place now (copied under the lock, called outside it).
    template <class Callback>
    Callback callback(Callback Callbacks::*member) const;
    template <class Callback>
    void setCallback(Callback Callbacks::*member, Callback callback) {
        WexBase::UnfairLockGuard guard(callbacksLock_);
        callbacks_.*member = std::move(callback);
    }

    const std::shared_ptr<platform::bluetooth::le::Central> central_;
    const Clock clock_;
    const MotionReaderFactory makeMotionReader_;
    // The queue of the head-pose reader's callbacks.
    const platform::dispatch::DispatchQueue queue_;

    mutable WexBase::UnfairLock callbacksLock_;
    Callbacks callbacks_ WEX_GUARDED_BY(callbacksLock_);

    // start() and stop(); tokens are cancelled outside it, since cancel()
    // waits for a delivery in progress.
    mutable WexBase::UnfairLock lifecycleLock_;
    bool running_ WEX_GUARDED_BY(lifecycleLock_) = false;
    WexBase::Cancellable stateToken_ WEX_GUARDED_BY(lifecycleLock_);
    WexBase::Cancellable advertisementsToken_ WEX_GUARDED_BY(lifecycleLock_);
    std::shared_ptr<WexCore::HeadsetMotionReader> motionReader_ WEX_GUARDED_BY(lifecycleLock_);

    mutable WexBase::ReadWriteLock tableLock_;
    AboutWindowNodeTable table_ WEX_GUARDED_BY(tableLock_);
    // The one timer: armed for the earliest deadline, or none.
    bool timerArmed_ WEX_GUARDED_BY(tableLock_) = false;
    std::uint64_t timerSerial_ WEX_GUARDED_BY(tableLock_) = 0;
    Clock::TimerId timer_ WEX_GUARDED_BY(tableLock_) = 0;
};

} // namespace Wexlo
