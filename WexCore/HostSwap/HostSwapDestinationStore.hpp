#pragma once

// The other computers Host Swap can hand a headset to, kept in the app-group
// suite under "handoffDestinations" (a binary property list of the
// destinations, every wake state written as unknown: the live state is
// never stored).
//
// GUARANTEES
// - Every change is a read-merge-write of the stored list under the suite's
//   file lock (Defaults::modifyValue): two processes adding different
//   destinations keep both, and a removal removes only what it names.
// - Stored data that does not decode is never overwritten: the change stays
//   in this process only, and an error line says so.
// - The list follows the suite: a change another process stores is read
//   again; live wake states this process knows are kept over the stored
//   unknown ones.
// - A change that leaves the stored list as it was writes nothing.
// - Log lines name remote computers by short id only, never by name.
//
// THREADS: any thread; no lock of the store is held while the suite is read
// or written.
//
//   HostSwapDestinationStore store(wexloGroupDefaults());
//   store.addOrUpdate(destination);
//   store.deleteMatching(description);

#include "WexCore/HostSwap/HostSwapDestination.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace WexCore {

class HostSwapDestinationStore {
public:
    static constexpr const char* kDefaultsKey = "handoffDestinations";

    // Loads the stored list at once and follows the suite's changes. The
    // suite must outlive the store.
    explicit HostSwapDestinationStore(platform::defaults::Defaults& defaults);
    ~HostSwapDestinationStore();
    HostSwapDestinationStore(const HostSwapDestinationStore&) = delete;
    HostSwapDestinationStore& operator=(const HostSwapDestinationStore&) = delete;

    // In insertion order.
    std::vector<HostSwapDestination> destinations() const;
    // Replaces the destination of the same remote computer in place, or appends it.
    void addOrUpdate(const HostSwapDestination& destination);
    // Removes the first destination of that remote computer; nothing when there is none.
    void deleteRemoteHost(const std::string& remoteHostID);
    // Removes every destination whose remote computer has one of the
    // identifiers, in one write.
    void deleteMatching(const std::set<std::string>& identifiers);
    // The description's own identifiers (id, and a headset's address).
    void deleteMatching(const WexFoundation::DeviceDescription& description) { deleteMatching(description.identifiers()); }

private:
    using Change = std::function<bool(std::vector<HostSwapDestination>&)>;
    // Applies change to the stored list and stores the result; change
    // answers whether it changed anything.
    void modify(const Change& change);
    void reload();
    // The list read from the suite with the live wake states of `live` put back.
    static std::vector<HostSwapDestination> withLiveStates(std::vector<HostSwapDestination> stored,
                                                           const std::vector<HostSwapDestination>& live);

    // Whether the store still takes in the suite's changes: the watcher
    // thread may be delivering one while the store ends, so the destructor
    // waits for that delivery under this lock before the store goes away.
    struct Life {
        WexBase::UnfairLock lock;
        bool alive WEX_GUARDED_BY(lock) = true;
    };

    platform::defaults::Defaults& defaults_;
    mutable WexBase::UnfairLock lock_;
    std::vector<HostSwapDestination> destinations_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<Life> life_ = std::make_shared<Life>();
    WexBase::Cancellable observation_;
};

} // namespace WexCore
