/*
 * Stores settings values across several defaults suites and the iCloud key-value store, and keeps
 * the local copies up to date with iCloud. A key has to be registered with its scopes before it
 * can be read through visitObjects; reads then take the local suites first and iCloud last. Writes
 * go to the scopes handed in and, when iCloud is among them, arm a delayed sync. Changes coming
 * from iCloud arrive on the main queue, run through the key's handlers, and are then copied into
 * its local suites. Registrations, timers and flags are shared between threads under lock_, which
 * is released before handlers and subscribers are called.
 */
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>

using WexBase::PropertyListFormat;
using WexBase::ValuePropertyList;

namespace WexFoundation {

namespace {

using platform::defaults::Defaults;
using platform::dispatch::mainQueue;
using platform::dispatch::WorkItem;

// Counted from the moment synchronize returns in syncKVS, and restarted by a further sync.
constexpr auto kRecentlyRequestedSyncWindow = std::chrono::seconds(10);

struct DisabledScopes {
    WexBase::UnfairLock lock;
    std::unordered_set<SettingsScope> scopes WEX_GUARDED_BY(lock);
};
// The state is allocated once and not freed, so a store that is still alive during static
// destruction can go on using it.
DisabledScopes& disabledScopesState() {
    static auto* const state = new DisabledScopes;
    return *state;
}

bool contains(const std::vector<SettingsScope>& scopes, const SettingsScope& scope) {
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

// The cast cuts towards zero, so a fraction finer than one tick of the dispatch clock is lost.
platform::dispatch::Clock::Duration seconds(double interval) {
    return std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(interval));
}

// The separator goes in front of a name once there is text: "a" and "b" give "a, b", and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

// MARK: - Creation

CompositeKeyValueStore::Environment CompositeKeyValueStore::Environment::process() {
    Environment environment;
    // Null stands both for a scope that is neither the container nor a named suite and for a suite
    // that could not be had; the constructor and dump check for it.
    environment.defaults = [](const SettingsScope& scope) -> Defaults* {
        if (scope.isContainer()) return &Defaults::standard();
        if (const auto* name = scope.suiteName()) return Defaults::suite(*name);
        return nullptr;
    };
    environment.cloud = platform::cloudkvs::defaultStore();
    // Other processes still read and write iCloud through the store. They just do not listen for
    // its changes or copy them into the suites.
    environment.observesCloudChanges = isRunningInWexloHelper() || isRunningInWexloSettingsApp();
    // Kept as a function, so the defaults are looked up when a serverChange event is handled and
    // not when the environment is built.
    environment.groupDefaults = []() -> Defaults& { return wexloGroupDefaults(); };
    environment.signingLockPath = platform::paths::preferencesDirectory() / ".settings-signing.lock";
    return environment;
}

// Both intervals are in seconds: five for the delayed sync after a write, five for the initial
// sync to settle. The order of the list also sets the order in which modifyObject nests its locks,
// here app group, then container; iCloud comes innermost although it is listed first.
std::shared_ptr<CompositeKeyValueStore> CompositeKeyValueStore::makeWexloStore() {
    return make({SettingsScope::cloud(), SettingsScope::appGroup(), SettingsScope::container()}, 5, 5);
}

// Returns a copy, so callers can test scopes against it without holding the lock.
std::unordered_set<SettingsScope> CompositeKeyValueStore::disabledScopes() {
    auto& state = disabledScopesState();
    const WexBase::UnfairLockGuard guard(state.lock);
    return state.scopes;
}

// Existing stores see the new set at their next effectiveScopes call. The iCloud store is
// different: it is picked in the constructor, so a store created while the cloud scope is disabled
// stays without iCloud after the scope is enabled again.
void CompositeKeyValueStore::setDisabledScopes(std::unordered_set<SettingsScope> scopes) {
    auto& state = disabledScopesState();
    const WexBase::UnfairLockGuard guard(state.lock);
    state.scopes = std::move(scopes);
}

// Creation takes two steps because the observer and the timers capture weak_from_this(), which is
// empty until a shared_ptr owns the object. Starting the observation in the constructor would
// leave them with a pointer that can never be locked.
std::shared_ptr<CompositeKeyValueStore> CompositeKeyValueStore::make(std::vector<SettingsScope> scopes,
                                                                     double cloudPropagationThrottlingInterval,
                                                                     double cloudInitialSyncSettlingInterval,
                                                                     Environment environment) {
    std::shared_ptr<CompositeKeyValueStore> store(new CompositeKeyValueStore(
        std::move(scopes), cloudPropagationThrottlingInterval, cloudInitialSyncSettlingInterval, std::move(environment)));
    store->startObservingCloudChanges();
    return store;
}

// signer_ is built from environment_ and logger_, and members are initialised in the order the
// class declares them, so both have to stay declared before signer_.
CompositeKeyValueStore::CompositeKeyValueStore(std::vector<SettingsScope> scopes, double throttle, double settle,
                                               Environment environment)
    : scopes_(std::move(scopes)), throttle_(throttle), settle_(settle), environment_(std::move(environment)),
      logger_(BuildIdentity::identifier("WexCore.Preferences"), "CompositeKeyValueStore"),
      signer_(environment_.keychain, environment_.signingLockPath, logger_) {
    const auto disabled = disabledScopes();
    for (const auto& scope : scopes_) {
        if (scope.isCloud()) {
            if (!ubiquitousStore_ && !disabled.contains(scope)) ubiquitousStore_ = environment_.cloud;
            continue;
        }
        Defaults* defaults = environment_.defaults ? environment_.defaults(scope) : nullptr;
        if (!defaults) continue; // a suite that cannot be opened is left out
        // Two scopes can resolve to the same Defaults object. One entry is kept for it, so it is
        // not written twice and modifyObject does not nest a modify of that object inside itself.
        // The later scope takes over the entry: if app group and container both resolve to one
        // object, a single entry labelled container remains.
        const auto same = std::find_if(defaults_.begin(), defaults_.end(),
                                       [&](const LocalScope& local) { return local.defaults == defaults; });
        if (same != defaults_.end()) {
            same->scope = scope;
        } else {
            defaults_.push_back({defaults, scope});
        }
    }
}

CompositeKeyValueStore::~CompositeKeyValueStore() {
    // The observer goes first, so no new notification is taken on while the rest is torn down.
    kvsChangeObserver_.cancel();
    std::vector<WexBase::Cancellable> observations;
    {
        WexBase::UnfairLockGuard guard(lock_);
        for (auto* item : {&cloudInitialSyncSettlingItem_, &pendingSyncItem_, &recentlyRequestedKVSSyncResetItem_}) {
            if (*item) (*item)->cancel();
        }
        // The tokens move into a local that outlives the guard, so they are destroyed after lock_
        // is released and whatever their cancelling runs does not meet a held lock.
        observations.swap(observations_);
    }
}

void CompositeKeyValueStore::startObservingCloudChanges() {
    if (!ubiquitousStore_) {
        logger_.debug("Skipping KVS observation: no KVS");
        return;
    }
    if (!environment_.observesCloudChanges) {
        logger_.debug("Skipping KVS observation: not running in WexloHelper or Wexlo settings app");
        return;
    }
    // The store owns this observer, so the callback holds it weakly; a strong capture would keep
    // the store alive for good.
    kvsChangeObserver_ = ubiquitousStore_->notificationCenter().addObserver(
        platform::cloudkvs::kDidChangeExternallyNotification, ubiquitousStore_.get(), mainQueue(),
        [weak = weak_from_this()](const platform::dispatch::Notification& notification) {
            if (const auto self = weak.lock()) self->handleKVSNotification(notification.userInfo);
        });
    // Comes after the observer is in place, so that a notification caused by the synchronize call
    // in here finds a listener.
    prepareCloudInitialValues();
}

// MARK: - Registration and scopes

SettingsKey CompositeKeyValueStore::resolvedKey(const SettingsKey& key) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The registered key is returned in place of the one passed in, so the secure flag given
        // at registration decides.
        if (const auto found = keyScopes_.find(key); found != keyScopes_.end()) return found->second.key;
    }
    // For an unregistered key either the caller's flag or the name is enough to make it secure; a
    // caller cannot switch off what the name demands.
    return SettingsKey(key.rawValue, key.secure || SettingsKey::isSecureName(key.rawValue));
}

void CompositeKeyValueStore::recordRegistration(const SettingsKey& key, std::vector<SettingsScope> scopes,
                                                RemoteHandler handler) {
    WexBase::UnfairLockGuard guard(lock_);
    // Registering a key again replaces its scopes but adds one more handler, so two registrations
    // mean two handler calls per iCloud change. insert_or_assign leaves the map's own key as it
    // was first inserted, which is why readers take the key from the Registration.
    keyScopes_.insert_or_assign(key, Registration{key, std::move(scopes)});
    remoteChangeHandlers_[key].push_back(std::move(handler));
}

void CompositeKeyValueStore::observeLocalScopes(const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                                std::function<void(const LocalScope&, const std::optional<Value>&)> update) {
    // The suites are asked to observe before lock_ is taken, so a callback that fires at once can
    // use the store. The tokens then stay in observations_ until the store is destroyed.
    std::vector<WexBase::Cancellable> tokens;
    for (const auto& local : defaults_) {
        if (!contains(scopes, local.scope)) continue;
        tokens.push_back(local.defaults->observe(
            key.rawValue, [local, update](const std::string&, const std::optional<Value>& value) { update(local, value); }));
    }
    WexBase::UnfairLockGuard guard(lock_);
    for (auto& token : tokens) std::move(token).store(observations_);
}

// No value means the key is not registered; an empty list means it is registered but its scopes
// are all disabled. The disabled set is fetched after lock_ is released, so the two locks do not
// nest.
std::optional<std::vector<SettingsScope>> CompositeKeyValueStore::effectiveScopes(const SettingsKey& key) {
    std::optional<std::vector<SettingsScope>> scopes;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = keyScopes_.find(key); found != keyScopes_.end()) scopes = found->second.scopes;
    }
    if (!scopes) {
        logger_.fault("Attempting to set the value for a key that's not registered: " + key.rawValue);
        return std::nullopt;
    }
    const auto disabled = disabledScopes();
    std::erase_if(*scopes, [&](const SettingsScope& scope) { return disabled.contains(scope); });
    return scopes;
}

// Unlike effectiveScopes, this keeps disabled scopes in the list and answers an unregistered key
// with an empty list instead of a fault.
std::vector<SettingsScope> CompositeKeyValueStore::localScopes(const SettingsKey& key) {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found = keyScopes_.find(key);
    if (found == keyScopes_.end()) return {};
    std::vector<SettingsScope> scopes = found->second.scopes;
    std::erase_if(scopes, [](const SettingsScope& scope) { return scope.isCloud(); });
    return scopes;
}

std::vector<SettingsKey> CompositeKeyValueStore::cloudKeys() {
    WexBase::UnfairLockGuard guard(lock_);
    std::vector<SettingsKey> keys;
    for (const auto& [key, registration] : keyScopes_) {
        if (contains(registration.scopes, SettingsScope::cloud())) keys.push_back(registration.key);
    }
    return keys;
}

// Marks the key as being in a callback on this thread for as long as the object lives. Code called
// from the callback can ask isInProgress and tell that it was reached from there.
CompositeKeyValueStore::InProgress::InProgress(CompositeKeyValueStore& store, const SettingsKey& key)
    : store_(store), mark_(std::this_thread::get_id(), key.rawValue) {
    WexBase::UnfairLockGuard guard(store_.lock_);
    store_.inProgressCallbackKeys_.insert(mark_);
}

CompositeKeyValueStore::InProgress::~InProgress() {
    WexBase::UnfairLockGuard guard(store_.lock_);
    // Erasing through the iterator takes out one entry, where erasing by value would take out
    // equal ones too. If the container holds duplicates, an outer mark for the same key and thread
    // thus survives the end of a nested one.
    store_.inProgressCallbackKeys_.erase(store_.inProgressCallbackKeys_.find(mark_));
}

// The thread is part of the mark, so a different thread that handles the same key meanwhile gets
// false.
bool CompositeKeyValueStore::isInProgress(const SettingsKey& key) const {
    WexBase::UnfairLockGuard guard(lock_);
    return inProgressCallbackKeys_.contains({std::this_thread::get_id(), key.rawValue});
}

// MARK: - Reading, writing, erasing

void CompositeKeyValueStore::throwValueError(const Value& object, const SettingsKey& key, const SettingsScope& scope) const {
    throw ValueError("Unexpected value of type " + std::string(kindName(object.kind())) + " for settings key " +
                     key.description() + " in scope " + scope.description());
}

bool CompositeKeyValueStore::verify(const std::optional<Data>& signature, const SettingsKey& key,
                                    const std::string& description) {
    return signer_.verify(signature, key.rawValue, description);
}

// Hands the stored values to the visitor one after another until it returns true. For a key
// registered with cloud, app group, container the order is app group, container, cloud. An
// unregistered key, or a secure key whose lock cannot be had, ends the call without a visit, which
// a caller sees just like a key with no value.
void CompositeKeyValueStore::visitObjects(const SettingsKey& key, const ObjectVisitor& visit) {
    const SettingsKey resolved = resolvedKey(key);
    const auto scopes = effectiveScopes(resolved);
    if (!scopes) return;
    std::unique_ptr<SettingsSigner::Guard> signing;
    if (resolved.secure) {
        try {
            // Held until the function returns, so value and signature are read as a pair that no
            // writer holding this lock is halfway through changing. The visitor runs under it as
            // well.
            signing = signer_.lock();
        } catch (const std::exception& error) {
            logger_.error("Could not read secure key " + LodoFoundation::quoted(resolved.rawValue) + ": " + LodoFoundation::describe(error));
            return;
        }
    }
    for (const auto& scope : *scopes) {
        if (scope.isCloud()) continue; // consulted last
        const auto local = std::find_if(defaults_.begin(), defaults_.end(),
                                        [&](const LocalScope& entry) { return entry.scope == scope; });
        if (local == defaults_.end()) continue;
        std::optional<Data> signature;
        if (resolved.secure) signature = local->defaults->dataForKey(resolved.rawValue + ".signature");
        const auto object = local->defaults->value(resolved.rawValue);
        // A stored null counts as absent, so the search goes on to the next scope.
        if (!object || object->isNull()) continue;
        if (visit(*object, scope, signature, resolved)) return;
    }
    if (ubiquitousStore_ && contains(*scopes, SettingsScope::cloud())) {
        if (const auto object = ubiquitousStore_->value(resolved.rawValue)) {
            // iCloud values carry no signature, and the visitor gets none even for a secure key.
            // Its answer is not needed because nothing follows.
            visit(*object, SettingsScope::cloud(), std::nullopt, resolved);
        }
    }
}

// Prefers the keychain's own detail when there is one. An error of another type, or one with empty
// detail, falls back to the general description.
std::string CompositeKeyValueStore::signingFailure(const std::exception& error) {
    const auto* keychain = dynamic_cast<const KeychainPasswordItem::KeychainError*>(&error);
    if (keychain && !keychain->detail().empty()) {
        return "The keychain could not keep the key that signs this setting: " + keychain->detail();
    }
    return "This setting could not be signed: " + LodoFoundation::describe(error);
}

// The object must be present, and for a secure key the description too, since both are
// dereferenced unchecked. False is returned just for a failed signing, before anything is written.
// A failure in one scope is logged, the remaining scopes are still written, and the result is
// true.
bool CompositeKeyValueStore::writeObject(const std::optional<Value>& object, const std::optional<std::string>& description,
                                         const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                         std::string* whyNotSigned) {
    std::unique_ptr<SettingsSigner::Guard> signing;
    std::optional<Data> signature;
    if (key.secure) {
        try {
            signing = signer_.lock();
            // The signature covers the key's name and the description text, not the Value itself,
            // so verifying needs exactly the same text again.
            signature = signer_.sign(key.rawValue, *description);
        } catch (const std::exception& error) {
            // Nothing is stored: a value without its own signature would read
            // as the default, or verify against a stale one.
            logger_.error("Error signing value for " + LodoFoundation::quoted(key.rawValue) + ": " + LodoFoundation::describe(error));
            if (whyNotSigned) *whyNotSigned = signingFailure(error);
            return false;
        }
    }
    bool touchedCloud = false;
    std::string written;
    for (const auto& scope : scopes) {
        try {
            if (scope.isCloud()) {
                if (ubiquitousStore_) ubiquitousStore_->setValue(*object, key.rawValue);
                touchedCloud = true;
            } else {
                const auto local = std::find_if(defaults_.begin(), defaults_.end(),
                                                [&](const LocalScope& entry) { return entry.scope == scope; });
                // A scope without an open suite is passed over and does not show up in the list of
                // written scopes.
                if (local == defaults_.end()) continue;
                if (signature) {
                    // Value and signature go out in one call while the signing lock is held;
                    // visitObjects and handleScopeUpdate take the same lock before they read the
                    // pair.
                    local->defaults->setValues({{key.rawValue + ".signature", Value(*signature)}, {key.rawValue, *object}});
                } else {
                    local->defaults->setValue(*object, key.rawValue);
                }
            }
            written += (written.empty() ? "" : ", ") + scope.description();
        } catch (const Error& error) {
            logger_.fault("Could not write key " + LodoFoundation::quoted(key.rawValue) + " in scope " + scope.description() + ": " +
                          error.errorDescription());
        }
    }
    logger_.debug("Wrote key " + key.rawValue + " in scopes " + written);
    // The signing lock is given up here, before scheduleCloudSync takes lock_, so the two are not
    // held together.
    signing.reset();
    scheduleCloudSync(touchedCloud);
    return true;
}

// Runs the change on one stored value and gives its result to each participating scope, as a
// single nested read-modify-write. If no scope holds a value, the change receives none together
// with the cloud scope.
void CompositeKeyValueStore::modifyObject(const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                          const ObjectModification& change) {
    // The locks nest in the store's scope order, the same in every process
    // (so two processes never wait for each other), the iCloud store's
    // innermost: its writes notify nobody while the suites' locks are held.
    // Each participant's stored value, seen in place: it lives in the frame
    // of that participant's locked modify, which encloses the later ones and
    // the decision, so the (possibly long) values are never copied.
    struct Participant {
        // Null marks the iCloud participant, which modifyFrom sends to ubiquitousStore_ instead.
        Defaults* defaults = nullptr;
        SettingsScope scope;
        const std::optional<Value>* current = nullptr;
    };
    std::vector<Participant> participants;
    for (const auto& local : defaults_) {
        if (contains(scopes, local.scope)) participants.push_back({local.defaults, local.scope, nullptr});
    }
    const bool cloud = ubiquitousStore_ && contains(scopes, SettingsScope::cloud());
    if (cloud) participants.push_back({nullptr, SettingsScope::cloud(), nullptr});

    // Filled in by decide at the innermost level, then read by the enclosing bodies as they
    // return.
    ObjectChange result;
    const auto decide = [&] {
        // The newest value in reading order: the key's local scopes, then iCloud.
        const Participant* newest = nullptr;
        for (const auto& scope : scopes) {
            for (const auto& participant : participants) {
                // The outer loop follows the key's scopes while participants follow the store's
                // order, so the key's order decides. The first value found wins; no times are
                // compared.
                if (participant.scope == scope && participant.defaults && *participant.current && !newest) newest = &participant;
            }
        }
        // The iCloud participant is added last, so it is the one at the back whenever cloud is
        // true.
        if (!newest && cloud && *participants.back().current) newest = &participants.back();
        static const std::optional<Value> none;
        result = change(newest ? *newest->current : none, newest ? newest->scope : SettingsScope::cloud());
        // Refuse what the files cannot hold before any of them changes.
        if (result.store && result.object) {
            (void)WexBase::ValuePropertyList::write(*result.object, WexBase::PropertyListFormat::binary);
        }
    };
    // Each level opens its modify and calls the next from inside it. With app group, container and
    // iCloud, indexes 0, 1 and 2 open in turn, decide runs within index 2, and the bodies then
    // return in the order iCloud, container, app group. An exception from decide therefore passes
    // through them before one of them has returned a new value.
    std::function<void(std::size_t)> modifyFrom = [&](std::size_t index) {
        Participant& participant = participants[index];
        const auto body = [&](const std::optional<Value>& current) {
            participant.current = &current;
            if (index + 1 < participants.size()) {
                modifyFrom(index + 1);
            } else {
                decide();
            }
            // When nothing is to be stored, each participant gets its own current value back, not
            // the chosen one, so differing scopes stay as they are.
            return result.store ? result.object : current;
        };
        if (participant.defaults) {
            participant.defaults->modifyValue(key.rawValue, body);
        } else {
            ubiquitousStore_->modifyValue(key.rawValue, body);
        }
    };
    try {
        if (participants.empty()) {
            // With no place to store the value the change still runs, so the caller gets its
            // decision or its exception.
            decide();
        } else {
            modifyFrom(0);
        }
    } catch (const ValueError&) {
        // Has to stand before the Error handler, so that a rejected value reaches the caller
        // without being logged as a fault.
        throw;
    } catch (const Error& error) {
        logger_.fault("Could not modify key " + LodoFoundation::quoted(key.rawValue) + ": " + error.errorDescription());
        throw;
    }
    if (!result.store) return;
    std::string written;
    for (const auto& participant : participants) written += (written.empty() ? "" : ", ") + participant.scope.description();
    logger_.debug("Wrote key " + key.rawValue + " in scopes " + written);
    scheduleCloudSync(cloud);
}

// iCloud keeps its value unless the cloud scope is in the list. If it is, the removal is followed
// by the same delayed sync as a write; without an iCloud store that sync returns at once.
void CompositeKeyValueStore::eraseValue(const SettingsKey& key, const std::vector<SettingsScope>& scopes) {
    bool touchedCloud = false;
    for (const auto& scope : scopes) {
        if (scope.isCloud()) {
            if (ubiquitousStore_) ubiquitousStore_->removeValue(key.rawValue);
            touchedCloud = true;
            continue;
        }
        for (const auto& local : defaults_) {
            if (local.scope == scope) local.defaults->removeValue(key.rawValue);
        }
    }
    scheduleCloudSync(touchedCloud);
}

// MARK: - Changes

void CompositeKeyValueStore::handleScopeUpdate(const SettingsKey& key, const LocalScope& local,
                                               const std::optional<Value>& object, const Decode& decode) {
    // decode checks the value and returns the work to do; it must not return an empty function.
    // The work runs after the try block, when the signing lock is already released, and its own
    // exceptions are not caught here.
    std::function<void()> call;
    try {
        std::optional<Value> current = object;
        std::optional<Data> signature;
        std::unique_ptr<SettingsSigner::Guard> signing;
        if (key.secure) {
            // Value and signature as they are together now, under the lock of
            // secure writers.
            signing = signer_.lock();
            current = local.defaults->value(key.rawValue);
            signature = local.defaults->dataForKey(key.rawValue + ".signature");
        }
        call = decode(current, signature);
    } catch (const std::exception&) {
        logger_.fault("Failed to read value for key " + key.rawValue + " from update callback in scope " +
                      local.scope.description());
        return;
    }
    {
        // The mark covers the callback but is gone before the change signal is queued.
        const InProgress mark(*this, key);
        call();
    }
    sendChangeSignal(key);
}

void CompositeKeyValueStore::applyCloudChange(const std::optional<Value>& object, const SettingsKey& key) {
    std::vector<RemoteHandler> handlers;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = remoteChangeHandlers_.find(key); found != remoteChangeHandlers_.end()) {
            // The handlers are copied so they can run without lock_; a handler that registers a
            // key or reads the store would otherwise wait for a lock its own thread holds.
            handlers = found->second;
        }
    }
    bool anyRan = false;
    bool decoded = false;
    {
        const InProgress mark(*this, key);
        for (const auto& handler : handlers) {
            try {
                // The |= still calls the handler when decoded is already true, so no handler is
                // skipped, and one that accepts the value is enough. If the first throws and the
                // second returns true, the signal is sent and the value is copied.
                decoded |= handler(object);
                anyRan = true;
            } catch (const std::exception&) {
                logger_.fault("Failed to read value for key " + key.rawValue + " from iCloud update callback");
            }
        }
    }
    if (anyRan) sendChangeSignal(key);
    // Only a removal or a value a handler could read replaces the local
    // copies; anything else would leave them unreadable too.
    if (object && !decoded) {
        logger_.error("Keeping the local copies of key " + key.rawValue + ": its iCloud value was not accepted");
        return;
    }
    const auto local = localScopes(key);
    for (const auto& entry : defaults_) {
        if (!contains(local, entry.scope)) continue;
        // Caught per suite, so one that refuses the value does not keep the others from getting
        // it.
        try {
            if (object) {
                entry.defaults->setValue(*object, key.rawValue);
            } else {
                entry.defaults->removeValue(key.rawValue);
            }
        } catch (const Error& error) {
            logger_.fault("Could not copy key " + LodoFoundation::quoted(key.rawValue) + " from iCloud: " + error.errorDescription());
        }
    }
}

void CompositeKeyValueStore::sendChangeSignal(const SettingsKey& key) {
    // Queued even when the caller is already on the main queue, so subscribers run after the
    // current work has finished and not in the middle of it.
    mainQueue().async([weak = weak_from_this(), key] {
        if (const auto self = weak.lock()) self->changeSubject_.send(key);
    });
}

// MARK: - iCloud synchronisation

void CompositeKeyValueStore::scheduleCloudSync(bool touchedCloud) {
    if (!touchedCloud) return;
    WorkItem item([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->syncKVS();
    });
    {
        WexBase::UnfairLockGuard guard(lock_);
        // A new write restarts the wait instead of adding a second sync. With an interval of 5
        // seconds, writes at 0, 3 and 6 seconds lead to one sync at 11.
        if (pendingSyncItem_) pendingSyncItem_->cancel();
        pendingSyncItem_ = item;
    }
    mainQueue().asyncAfter(seconds(throttle_), item);
}

void CompositeKeyValueStore::syncKVS() {
    if (!ubiquitousStore_) return;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Cancelling the earlier reset stretches the window. With 10 seconds, syncs at 0 and 8
        // drop the reset due at 10, and the flag falls at about 18.
        if (recentlyRequestedKVSSyncResetItem_) recentlyRequestedKVSSyncResetItem_->cancel();
        recentlyRequestedKVSSyncResetItem_.reset();
        // Set before synchronize is called, so a serverChange that follows the request already
        // finds it.
        hasRecentlyRequestedKVSSync_ = true;
    }
    if (!ubiquitousStore_->synchronize()) logger_.error("iCloud KVS failed to sync");
    // Armed even after a failed synchronize; otherwise the flag would stay set until a later sync.
    WorkItem reset([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        WexBase::UnfairLockGuard guard(self->lock_);
        if (self->recentlyRequestedKVSSyncResetItem_ && self->recentlyRequestedKVSSyncResetItem_->isCancelled()) return;
        self->hasRecentlyRequestedKVSSync_ = false;
    });
    {
        WexBase::UnfairLockGuard guard(lock_);
        recentlyRequestedKVSSyncResetItem_ = reset;
    }
    mainQueue().asyncAfter(kRecentlyRequestedSyncWindow, reset);
}

bool CompositeKeyValueStore::hasRecentlyRequestedKVSSync() const {
    WexBase::UnfairLockGuard guard(lock_);
    return hasRecentlyRequestedKVSSync_;
}

bool CompositeKeyValueStore::isCloudKVSInitialSyncPending() const {
    WexBase::UnfairLockGuard guard(lock_);
    return cloudInitialSyncPending_;
}

Cancellable CompositeKeyValueStore::sinkCloudKVSInitialSyncPending(std::function<void(bool)> receive) const {
    // The current state is delivered before this function returns, on the caller's thread and
    // without lock_, so the receiver must be ready by then. Later calls come when the state
    // changes.
    receive(isCloudKVSInitialSyncPending());
    return pendingSubject_.sink(std::move(receive));
}

void CompositeKeyValueStore::setCloudInitialSyncPending(bool pending) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Setting the same state again neither logs nor notifies.
        if (cloudInitialSyncPending_ == pending) return;
        cloudInitialSyncPending_ = pending;
    }
    logger_.notice(std::string("iCloud KVS initial synchronization pending: ") + (pending ? "1" : "0"));
    // Sent after lock_ is released, because a subscriber may well ask
    // isCloudKVSInitialSyncPending, which takes it.
    pendingSubject_.send(pending);
}

void CompositeKeyValueStore::prepareCloudInitialValues() {
    // Needs an iCloud store; both callers have checked for one. A failed request clears the state
    // right away, as no settling timer is running that would do it.
    setCloudInitialSyncPending(true);
    if (ubiquitousStore_->synchronize()) {
        scheduleCloudInitialSyncSettling();
    } else {
        logger_.error("Unable to synchronize iCloud KVS while preparing its initial values");
        setCloudInitialSyncPending(false);
    }
}

void CompositeKeyValueStore::scheduleCloudInitialSyncSettling() {
    WorkItem item([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->setCloudInitialSyncPending(false);
    });
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Each call starts the wait anew. With 5 seconds, a start at 0 and a server change at 3
        // end the pending state at 8.
        if (cloudInitialSyncSettlingItem_) cloudInitialSyncSettlingItem_->cancel();
        cloudInitialSyncSettlingItem_ = item;
    }
    mainQueue().asyncAfter(seconds(settle_), item);
}

void CompositeKeyValueStore::handleKVSNotification(const std::optional<Value::Dictionary>& userInfo) {
    using Event = KVSNotificationData::Event;
    logger_.debug("Received iCloud KVS notification");
    if (!ubiquitousStore_) {
        logger_.fault("No KVS in notification callback!");
        return;
    }
    const auto data = KVSNotificationData::parse(userInfo);
    if (!data) {
        logger_.fault("Failed to parse iCloud KVS notification user info. Notification: " +
                      std::string(platform::cloudkvs::kDidChangeExternallyNotification) + " " +
                      (userInfo ? Value(*userInfo).description() : std::string("(no user info)")));
        return;
    }
    switch (data->event) {
    case Event::serverChange: {
        logger_.notice("Received KVS event serverChange");
        // Stands before the early return below, so an ignored change still prolongs the settling.
        if (isCloudKVSInitialSyncPending()) scheduleCloudInitialSyncSettling();
        // Off when the switch has no value. When it is on, a serverChange within the window after
        // a sync is dropped whole: its keys are neither handled nor copied.
        const bool ignoreSwitch = environment_.groupDefaults &&
                                  environment_.groupDefaults()
                                      .boolForKey("WFIgnoreUbiquitousKeyValueStoreChangeIfRecentlyRequestedSync")
                                      .value_or(false);
        if (ignoreSwitch && hasRecentlyRequestedKVSSync()) {
            logger_.debug("Ignoring serverChange event because we have recently requested a KVS sync");
            return;
        }
        break;
    }
    case Event::initialSync:
        logger_.notice("Received KVS event initialSync");
        setCloudInitialSyncPending(true);
        scheduleCloudInitialSyncSettling();
        break;
    case Event::quotaViolation:
        logger_.error("Received KVS event quotaViolation");
        logger_.debug("Ignoring iCloud KVS event " + description(data->event));
        return;
    case Event::accountChange:
        logger_.error("Received KVS event accountChange");
        // Requests the new account's values and starts the settling again; the loop below then
        // works with what the store holds at that moment.
        prepareCloudInitialValues();
        break;
    }
    std::vector<SettingsKey> keys;
    if (data->event == Event::accountChange) {
        logger_.notice("iCloud KVS event was account change, propagating all keys: " + joined(data->changedKeys));
        // The names in the notification are just logged here. A different account can affect each
        // key registered for iCloud, listed or not.
        keys = cloudKeys();
    } else {
        logger_.notice("iCloud KVS changed keys: " + joined(data->changedKeys));
        for (const auto& name : data->changedKeys) {
            // A name listed twice is kept once, so its handlers do not run twice for one event: a,
            // b, a becomes a, b.
            if (std::find(keys.begin(), keys.end(), SettingsKey(name)) == keys.end()) keys.emplace_back(name);
        }
    }
    const bool accountChange = data->event == Event::accountChange;
    for (const auto& key : keys) {
        std::optional<Registration> registration;
        {
            WexBase::UnfairLockGuard guard(lock_);
            // Copied out so that lock_ is free again when the handlers run.
            if (const auto found = keyScopes_.find(key); found != keyScopes_.end()) registration = found->second;
        }
        if (!registration) {
            logger_.error("Couldn't find scopes for key " + key.rawValue + " from KVS notification");
            continue;
        }
        if (!contains(registration->scopes, SettingsScope::cloud())) {
            logger_.error("Ignoring KVS notification for key " + key.rawValue +
                          " which doesn't participate in the cloud scope");
            continue;
        }
        // Such a key lives in iCloud alone, so there is nothing to copy; its handlers and the
        // change signal are left out as well.
        if (localScopes(key).empty()) {
            logger_.debug("Skipping propagation for key " + key.rawValue +
                          " because it doesn't participate in any local scopes");
            continue;
        }
        // For serverChange and initialSync a missing value means the key was removed, and
        // applyCloudChange then removes the local copies too.
        const auto object = ubiquitousStore_->value(key.rawValue);
        if (accountChange && !object) {
            // The new account does not hold the key: the local copies stay.
            logger_.debug("Keeping key " + key.rawValue + ": the new iCloud account does not hold it");
            continue;
        }
        logger_.debug("Propagating KVS change for key " + key.rawValue);
        // Passes the registered key, because the one built from a bare name does not carry the
        // flag given at registration.
        applyCloudChange(object, registration->key);
    }
}

// MARK: - Dump

std::optional<Data> CompositeKeyValueStore::dump(const SettingsScope& scope, const std::set<std::string>& leftOut) {
    Value::Dictionary contents;
    if (scope.isCloud()) {
        if (!ubiquitousStore_) return std::nullopt;
        contents = ubiquitousStore_->dictionaryRepresentation();
    } else {
        // Asks the environment and not defaults_, so a suite this store does not use can be dumped
        // too.
        Defaults* defaults = environment_.defaults ? environment_.defaults(scope) : nullptr;
        if (!defaults) return std::nullopt;
        contents = defaults->dictionaryRepresentation();
    }
    // Names are matched as stored. The signature of a secure key sits under its own name with
    // ".signature" at the end, and has to be listed separately to be left out.
    for (const auto& key : leftOut) contents.remove(key);
    try {
        // An empty scope still gives an archive, of an empty dictionary; no result means the scope
        // could not be opened or written out.
        return ValuePropertyList::write(Value(std::move(contents)), PropertyListFormat::binary);
    } catch (const Error& error) {
        logger_.fault("Could not archive scope " + scope.description() + ": " + error.errorDescription());
        return std::nullopt;
    }
}

} // namespace WexFoundation
