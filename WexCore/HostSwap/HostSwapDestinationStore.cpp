/*
 * Keeps the destination list in memory and in the defaults. Edits go through modify, which changes
 * the stored list inside the defaults' own modify call and then takes the result into memory; a
 * change seen by the observer goes through reload. Wake states are stored as unknown, so both ways
 * end in withLiveStates, which fills them in again from memory. The lock lock_ guards the list,
 * while life_ has its own lock that keeps the observer and the destructor apart.
 */
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <stdexcept>

namespace WexCore {

namespace {

using List = std::vector<HostSwapDestination>;

const platform::log::Logger& storeLogger() {
    static const platform::log::Logger instance(WexBase::BuildIdentity::identifier("Wexlo.HostSwap"), "HostSwapDestinationStore");
    return instance;
}

// Thrown inside the locked modify to leave undecodable stored data alone.
struct UndecodableStoredList {
    std::string reason;
};

// The stored list; none when nothing (or an empty data value) is stored.
// Throws what decoding throws.
List decodeStored(const std::optional<WexFoundation::Value>& stored) {
    if (!stored) return {};
    const auto* data = stored->dataValue();
    // A stored value of another type is an error, not an empty list; otherwise the next change
    // would overwrite it.
    if (data == nullptr) throw std::runtime_error("The stored destinations are not data.");
    if (data->empty()) return {};
    return WexFoundation::Coding::fromPropertyList<List>(*data);
}

// Works on its own copy, so the caller's list keeps its wake states.
WexFoundation::Value encodeForStorage(List list) {
    for (auto& destination : list) destination.state.wakeState = HostSwapHostWakeState::unknown;
    return WexFoundation::Value(WexFoundation::Coding::toPropertyList(list, WexBase::PropertyListFormat::binary));
}

List::iterator findRemote(List& list, const std::string& id) {
    return std::find_if(list.begin(), list.end(), [&](const HostSwapDestination& d) { return d.id() == id; });
}

} // namespace

HostSwapDestinationStore::HostSwapDestinationStore(platform::defaults::Defaults& defaults) : defaults_(defaults) {
    storeLogger().debug("load()");
    reload();
    // The callback checks alive before it touches the store, and holds life's lock during the
    // whole reload so that the store cannot be destroyed meanwhile.
    observation_ = defaults_.observe(kDefaultsKey, [this, life = life_](const std::string&, const std::optional<WexFoundation::Value>&) {
        WexBase::UnfairLockGuard guard(life->lock);
        if (life->alive) reload();
    });
}

HostSwapDestinationStore::~HostSwapDestinationStore() {
    {
        // Waits for a reload running in the callback; callbacks that come later find alive false
        // and do nothing. The lock is released before cancel, so a callback waiting for it can
        // still finish.
        WexBase::UnfairLockGuard guard(life_->lock);
        life_->alive = false;
    }
    observation_.cancel();
}

std::vector<HostSwapDestination> HostSwapDestinationStore::destinations() const {
    WexBase::UnfairLockGuard guard(lock_);
    return destinations_;
}

// The stored list decides which entries exist; memory only lends wake states. A stored unknown
// becomes sleeping if memory holds the same id as sleeping with the same Wake-on-LAN addresses.
// With other addresses it stays unknown, and a state that is already known is kept.
List HostSwapDestinationStore::withLiveStates(List stored, const List& live) {
    for (auto& destination : stored) {
        const auto found = std::find_if(live.begin(), live.end(), [&](const auto& known) { return known.id() == destination.id(); });
        if (found != live.end() && destination.state.wakeState == HostSwapHostWakeState::unknown &&
            found->state.wakeOnLANAddresses == destination.state.wakeOnLANAddresses) {
            destination.state.wakeState = found->state.wakeState;
        }
    }
    return stored;
}

void HostSwapDestinationStore::reload() {
    const auto stored = defaults_.value(kDefaultsKey);
    try {
        auto list = decodeStored(stored);
        if (stored && stored->dataValue()) {
            storeLogger().debug("Loaded " + std::to_string(stored->dataValue()->size()) + " bytes of destination data from defaults");
        }
        WexBase::UnfairLockGuard guard(lock_);
        // A removed or empty stored value decodes to an empty list, so it clears memory too.
        destinations_ = withLiveStates(std::move(list), destinations_);
    } catch (const std::exception& error) {
        // Keeps what this process has; the stored value stays untouched.
        storeLogger().error(std::string("Failed to load destinations from user defaults: ") + error.what());
    }
}

// Applies change, which returns whether it altered the list, to what is stored now rather than to
// this process's copy, so entries written by others survive.
void HostSwapDestinationStore::modify(const Change& change) {
    List live;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Copied so that lock_ is free during the defaults call, as a reload needs it. The copy
        // serves only the undecodable case below.
        live = destinations_;
    }
    std::optional<List> merged;
    try {
        (void)defaults_.modifyValue(kDefaultsKey, [&](const std::optional<WexFoundation::Value>& current) -> std::optional<WexFoundation::Value> {
            List list;
            try {
                list = decodeStored(current);
            } catch (const std::exception& error) {
                // This type is not a std::exception, which lets the handlers below tell unreadable
                // stored data from a failure to encode.
                throw UndecodableStoredList{error.what()};
            }
            if (!change(list)) {
                // Even without a change, the list just read goes to memory, which then catches up
                // with what is stored.
                merged = std::move(list);
                return current;
            }
            auto value = encodeForStorage(list);
            // Moved only after encoding, which works on a copy, so merged still has the live
            // states that change put in.
            merged = std::move(list);
            return value;
        });
    } catch (const UndecodableStoredList& failure) {
        storeLogger().error("Stored destinations do not decode (" + failure.reason + "); the change is kept in this process only");
        List local = live;
        if (change(local)) {
            WexBase::UnfairLockGuard guard(lock_);
            destinations_ = std::move(local);
        }
        return;
    } catch (const std::exception& error) {
        storeLogger().error(std::string("Failed to encode destinations for storage: ") + error.what());
        // merged may be empty here, so memory is left as it was.
        return;
    }
    // The changed entries carry their live states; the others keep ours.
    WexBase::UnfairLockGuard guard(lock_);
    destinations_ = withLiveStates(std::move(*merged), destinations_);
}

void HostSwapDestinationStore::addOrUpdate(const HostSwapDestination& destination) {
    storeLogger().debug(std::string("addOrUpdate(_:) ") + (destination.remoteHostDevice.name ? "<redacted>" : "???") + " " +
                   LodoFoundation::shortID(destination.id()));
    modify([&](List& list) {
        const auto found = findRemote(list, destination.id());
        if (found != list.end()) {
            // Compares with the stored entry, not the one in memory; an equal one needs no write.
            if (*found == destination) return false;
            *found = destination;
        } else {
            list.push_back(destination);
        }
        return true;
    });
    // The live wake state of the argument is this process's to keep.
    WexBase::UnfairLockGuard guard(lock_);
    // Needed because withLiveStates replaces an unknown state with the one in memory. If memory
    // says sleeping and the argument says unknown, the entry is still sleeping after modify, and
    // this sets it to unknown. A new entry whose storing failed is not found and is skipped.
    const auto found = findRemote(destinations_, destination.id());
    if (found != destinations_.end()) found->state = destination.state;
}

void HostSwapDestinationStore::deleteRemoteHost(const std::string& remoteHostID) {
    modify([&](List& list) {
        const auto found = findRemote(list, remoteHostID);
        // An id that is not in the list leaves the stored value as it is.
        if (found == list.end()) return false;
        storeLogger().debug("Removing destination for remote host " + LodoFoundation::shortID(remoteHostID));
        list.erase(found);
        return true;
    });
}

void HostSwapDestinationStore::deleteMatching(const std::set<std::string>& identifiers) {
    std::string shortIDs;
    for (const auto& identifier : identifiers) shortIDs += (shortIDs.empty() ? "" : ", ") + LodoFoundation::shortID(identifier);
    storeLogger().debug("Removing all destinations matching " + shortIDs);
    modify([&](List& list) {
        const auto before = list.size();
        std::erase_if(list, [&](const HostSwapDestination& d) { return identifiers.contains(d.id()); });
        // Erasing can only shrink the list, so an unchanged size means that nothing matched, as
        // with an empty set, and nothing new is stored.
        return list.size() != before;
    });
}

} // namespace WexCore
