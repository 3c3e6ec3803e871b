#pragma once

// The settings store of a process: every settings key is registered with the
// scopes it is written to (SettingsScope) and read, written and erased there;
// changes made by other processes (through the defaults suites) and by other
// devices (through the iCloud key-value store) reach the handler the key's
// owner gave at registration; secure keys carry a signature.
//
// READING walks the key's scopes in the key's order, local scopes first: the
// first that holds an object gives the value; an object of the wrong kind
// fails the read with ValueError; the iCloud store is consulted last. A
// secure value counts only from a local scope whose signature verifies.
// WRITING stores the value in every given scope; a secure value is signed
// and its signature and value go into each suite in one update, under the
// signer's cross-process lock; when the signature cannot be made, nothing is
// stored and writeValue() returns false. A write or erase that touches the
// cloud scope asks for one iCloud synchronisation after the throttling
// interval of quiet (a cancellable item on the main queue, so writers on any
// thread are throttled).
// CHANGES: a change of a defaults scope (any process's, this one's included)
// reaches the key's handlers with origin local on the thread that delivers
// it; an iCloud change, on the main queue, with origin remote. While a
// handler runs, the key is "in progress" for the delivering thread only
// (isInProgress). Every delivered change is signalled on changePublisher() from the
// main queue.
// SHARED VALUES: modifyValue() is the locked read-modify-write of a key: it
// computes the change from the newest stored value of the key's scopes, read
// under their file locks (and the iCloud store's), and writes the result to
// each before any lock is let go, so two processes changing different
// entries of one list or map lose nothing. A change that depends on the
// current value goes through it, never through readValue() then writeValue().
// THREAD SAFETY: every operation may be called from any thread; the store's
// tables sit under one lock that is released before handlers run.
//
//   auto store = CompositeKeyValueStore::makeWexloStore();
//   auto stored = store->registerKey<bool>(key, {SettingsScope::appGroup()}, handler);
//   store->writeValue(true, key, *store->effectiveScopes(key));

#include "WexFoundation/ChangeTracking/PreferenceChange.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Settings/KVSNotificationData.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"
#include "WexFoundation/Settings/SettingsKeyValue.hpp"
#include "WexFoundation/Settings/SettingsScope.hpp"
#include "WexFoundation/Settings/SettingsSigner.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace WexFoundation {

class CompositeKeyValueStore : public std::enable_shared_from_this<CompositeKeyValueStore> {
public:
    // "Unexpected value of type <kind> for settings key <key> in scope <scope>",
    // <kind> the value tree's kind name (boolean, integer, real, string,
    // data, date, array, dictionary), <key> SettingsKey::description().
    class ValueError : public Error {
    public:
        using Error::Error;
    };

    template <class T>
    using Handler = std::function<void(const SettingsKey&, const std::optional<T>&, PreferenceChangeOrigin)>;

    // What a store runs on; process() gives the real ones.
    struct Environment {
        // The defaults object of a local scope, or nullptr when it cannot be
        // opened. The objects must outlive the store.
        std::function<platform::defaults::Defaults*(const SettingsScope&)> defaults;
        // The iCloud store (used when the scopes hold cloud and it is not disabled).
        std::shared_ptr<platform::cloudkvs::KeyValueStore> cloud;
        // Whether this process follows iCloud changes (the helper and the settings application).
        bool observesCloudChanges = false;
        // Where the switch WFIgnoreUbiquitousKeyValueStoreChangeIfRecentlyRequestedSync is read.
        std::function<platform::defaults::Defaults&()> groupDefaults;
        // The keychain of the signing key and nonces (nullptr: the process's).
        std::shared_ptr<platform::keychain::Store> keychain;
        // The cross-process lock file of secure values.
        std::filesystem::path signingLockPath;

        static Environment process();
    };

    // A store over the scopes; starts the iCloud observation when allowed.
    static std::shared_ptr<CompositeKeyValueStore> make(std::vector<SettingsScope> scopes,
                                                        double cloudPropagationThrottlingInterval,
                                                        double cloudInitialSyncSettlingInterval,
                                                        Environment environment = Environment::process());
    // A store over cloud, the app group and the standard defaults (5 s and
    // 5 s): what a program's runtime builds, owns and hands on.
    static std::shared_ptr<CompositeKeyValueStore> makeWexloStore();

    // Scopes left out of every store of the process; set before first use.
    static std::unordered_set<SettingsScope> disabledScopes();
    static void setDisabledScopes(std::unordered_set<SettingsScope> scopes);

    ~CompositeKeyValueStore();
    CompositeKeyValueStore(const CompositeKeyValueStore&) = delete;
    CompositeKeyValueStore& operator=(const CompositeKeyValueStore&) = delete;

    // Records the key's scopes (replacing an earlier registration), installs
    // the handler (may be empty), observes the key in each of its defaults scopes and
    // returns the stored value (nothing when none or unreadable).
    template <class T>
    std::optional<T> registerKey(const SettingsKey& key, std::vector<SettingsScope> scopes, Handler<T> handler);
    // Throws ValueError for an object of the wrong kind.
    template <class T>
    std::optional<T> readValue(const SettingsKey& key);
    // Stores the value in every given scope; false when a secure value could
    // not be signed (then nothing is stored, and whyNotSigned, when given,
    // says why in a sentence a user can read).
    template <class T>
    [[nodiscard]] bool writeValue(const T& value, const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                  std::string* whyNotSigned = nullptr);
    // What modifyValue() does with a stored object that does not read as T.
    enum class UnreadableValue {
        fail,    // throws ValueError, and nothing is written
        replace, // logs it and hands the change nothing, as for no value
    };
    // The locked read-modify-write of a key in the given scopes. change gets
    // the newest stored value (nothing when none is stored) and returns
    // whether to store what it leaves there (nothing removes the key). The
    // newest value is read from the files under their locks (each defaults
    // suite's, then the iCloud store's, taken in the store's scope order),
    // in the order readValue() reads (local scopes, then iCloud); the result
    // is written to every given scope under those same locks, so no writer in
    // another process comes between. A secure key is read and written under
    // the signer's cross-process lock instead. Returns the value now stored.
    // change runs under the locks: it must not use this store or its suites.
    // With several local scopes, the inner suites' observers are told on this
    // thread while the outer suites' locks are held (no key of the system has
    // two local scopes).
    // Throws ValueError as said above, what change throws (nothing is
    // written then), Error when a scope cannot be read or written (logged;
    // scopes written before the failing one keep the new value), and Error
    // saying why (writeValue's whyNotSigned) when a secure value cannot be
    // signed (nothing is written).
    template <class T>
    std::optional<T> modifyValue(const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                 const std::function<bool(std::optional<T>& value)>& change,
                                 UnreadableValue unreadable = UnreadableValue::fail);
    // Removes the key in every given scope (a signature entry stays).
    void eraseValue(const SettingsKey& key, const std::vector<SettingsScope>& scopes);

    // The registered scopes without the disabled ones; nothing (and a fault
    // line) for an unregistered key.
    std::optional<std::vector<SettingsScope>> effectiveScopes(const SettingsKey& key);
    // The registered scopes without cloud; empty for an unregistered key.
    std::vector<SettingsScope> localScopes(const SettingsKey& key);
    std::vector<SettingsKey> cloudKeys();
    // Whether a change of the key is being handed to its handlers on this thread.
    bool isInProgress(const SettingsKey& key) const;

    Publisher<SettingsKey> changePublisher() const { return changeSubject_.publisher(); }
    bool isCloudKVSInitialSyncPending() const;
    // The pending state now, then each change of it.
    Cancellable sinkCloudKVSInitialSyncPending(std::function<void(bool)> receive) const;
    // Whether a syncKVS was requested within the last 10 seconds.
    bool hasRecentlyRequestedKVSSync() const;

    // Everything the scope holds but the left-out keys, as a binary property
    // list whose root is the dictionary; nothing when the scope cannot be
    // opened (cloud without an iCloud store, a suite that cannot be opened).
    // A group scope named by a bundle identifier is that process's standard
    // defaults.
    std::optional<Data> dump(const SettingsScope& scope, const std::set<std::string>& leftOut = {});

    // Synchronises the iCloud store now (the delayed request's body).
    void syncKVS();

private:
    struct LocalScope {
        platform::defaults::Defaults* defaults;
        SettingsScope scope;
    };
    struct Registration {
        SettingsKey key; // as registered, its secure flag resolved
        std::vector<SettingsScope> scopes;
    };
    // Returns whether it decoded a value; throws ValueError for one of the wrong kind.
    using RemoteHandler = std::function<bool(const std::optional<Value>&)>;
    using ObjectVisitor = std::function<bool(const Value& object, const SettingsScope& scope,
                                             const std::optional<Data>& signature, const SettingsKey& key)>;
    // What a locked modification stores: nothing (store false) or the object
    // (none removes the key).
    struct ObjectChange {
        bool store = false;
        std::optional<Value> object;
    };
    using ObjectModification =
        std::function<ObjectChange(const std::optional<Value>& newest, const SettingsScope& scope)>;
    // The locked read-modify-write of a key that is not secure.
    void modifyObject(const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                      const ObjectModification& change);

    CompositeKeyValueStore(std::vector<SettingsScope> scopes, double throttle, double settle, Environment environment);
    void startObservingCloudChanges();

    // The registered key (secure flag resolved) or the given one.
    SettingsKey resolvedKey(const SettingsKey& key);
    void recordRegistration(const SettingsKey& key, std::vector<SettingsScope> scopes, RemoteHandler handler);
    void observeLocalScopes(const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                            std::function<void(const LocalScope&, const std::optional<Value>&)> update);
    // Walks the key's effective scopes until the visitor accepts an object.
    void visitObjects(const SettingsKey& key, const ObjectVisitor& visit);
    [[nodiscard]] bool writeObject(const std::optional<Value>& object, const std::optional<std::string>& description,
                                   const SettingsKey& key, const std::vector<SettingsScope>& scopes, std::string* whyNotSigned);
    // Why a signature could not be made, for a user: the keychain's own words
    // when it failed.
    static std::string signingFailure(const std::exception& error);
    [[nodiscard]] bool verify(const std::optional<Data>& signature, const SettingsKey& key, const std::string& description);
    [[noreturn]] void throwValueError(const Value& object, const SettingsKey& key, const SettingsScope& scope) const;

    template <class T>
    std::optional<T> decodeValue(const Value& object, const SettingsKey& key, const SettingsScope& scope,
                                 const std::optional<Data>& signature);

    // Marks the key in progress on this thread for the guard's life.
    class InProgress;
    // decode turns the object (read again with its signature for a secure
    // key) into the handler call; it may throw ValueError.
    using Decode = std::function<std::function<void()>(const std::optional<Value>&, const std::optional<Data>&)>;
    void handleScopeUpdate(const SettingsKey& key, const LocalScope& local, const std::optional<Value>& object,
                           const Decode& decode);
    void applyCloudChange(const std::optional<Value>& object, const SettingsKey& key);
    void sendChangeSignal(const SettingsKey& key);
    void scheduleCloudSync(bool touchedCloud);

    void handleKVSNotification(const std::optional<Value::Dictionary>& userInfo);
    void prepareCloudInitialValues();
    void setCloudInitialSyncPending(bool pending);
    void scheduleCloudInitialSyncSettling();
    void propagateKVSChanges(const std::vector<SettingsKey>& keys);

    const std::vector<SettingsScope> scopes_;
    const double throttle_;
    const double settle_;
    Environment environment_;
    platform::log::Logger logger_;
    std::vector<LocalScope> defaults_;
    std::shared_ptr<platform::cloudkvs::KeyValueStore> ubiquitousStore_;
    SettingsSigner signer_;
    Subject<SettingsKey> changeSubject_;
    Subject<bool> pendingSubject_;
    WexBase::Cancellable kvsChangeObserver_;

    mutable WexBase::UnfairLock lock_;
    std::unordered_map<SettingsKey, Registration> keyScopes_ WEX_GUARDED_BY(lock_);
    std::unordered_map<SettingsKey, std::vector<RemoteHandler>> remoteChangeHandlers_ WEX_GUARDED_BY(lock_);
    std::multiset<std::pair<std::thread::id, std::string>> inProgressCallbackKeys_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Cancellable> observations_ WEX_GUARDED_BY(lock_);
    bool cloudInitialSyncPending_ WEX_GUARDED_BY(lock_) = false;
    std::optional<platform::dispatch::WorkItem> cloudInitialSyncSettlingItem_ WEX_GUARDED_BY(lock_);
    std::optional<platform::dispatch::WorkItem> pendingSyncItem_ WEX_GUARDED_BY(lock_);
    bool hasRecentlyRequestedKVSSync_ WEX_GUARDED_BY(lock_) = false;
    std::optional<platform::dispatch::WorkItem> recentlyRequestedKVSSyncResetItem_ WEX_GUARDED_BY(lock_);
};

class CompositeKeyValueStore::InProgress {
public:
    InProgress(CompositeKeyValueStore& store, const SettingsKey& key);
    ~InProgress();
    InProgress(const InProgress&) = delete;
    InProgress& operator=(const InProgress&) = delete;

private:
    CompositeKeyValueStore& store_;
    std::pair<std::thread::id, std::string> mark_;
};

// MARK: - Typed operations

template <class T>
std::optional<T> CompositeKeyValueStore::decodeValue(const Value& object, const SettingsKey& key,
                                                     const SettingsScope& scope, const std::optional<Data>& signature) {
    if (object.isNull()) return std::nullopt;
    auto value = SettingsKeyValue<T>::read(object);
    if (!value) throwValueError(object, key, scope);
    if (!key.secure) return value;
    std::string description;
    try {
        description = settingsValueDescription(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return verify(signature, key, description) ? std::move(value) : std::nullopt;
}

template <class T>
std::optional<T> CompositeKeyValueStore::readValue(const SettingsKey& key) {
    std::optional<T> result;
    visitObjects(key, [&](const Value& object, const SettingsScope& scope, const std::optional<Data>& signature,
                          const SettingsKey& resolved) {
        result = decodeValue<T>(object, resolved, scope, signature);
        return result.has_value();
    });
    return result;
}

template <class T>
bool CompositeKeyValueStore::writeValue(const T& value, const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                        std::string* whyNotSigned) {
    const SettingsKey resolved = resolvedKey(key);
    const auto object = SettingsKeyValue<T>::representation(value);
    if (!object) return true; // nothing to store
    std::optional<std::string> description;
    if (resolved.secure) {
        try {
            description = settingsValueDescription(value);
        } catch (const std::exception& error) {
            logger_.error("Error signing value for \"" + resolved.rawValue + "\": " + error.what());
            if (whyNotSigned) *whyNotSigned = signingFailure(error);
            return false;
        }
    }
    return writeObject(object, description, resolved, scopes, whyNotSigned);
}

template <class T>
std::optional<T> CompositeKeyValueStore::modifyValue(const SettingsKey& key, const std::vector<SettingsScope>& scopes,
                                                     const std::function<bool(std::optional<T>&)>& change,
                                                     UnreadableValue unreadable) {
    const SettingsKey resolved = resolvedKey(key);
    if (resolved.secure) {
        // Every writer of a secure key holds the signer's lock.
        const auto signing = signer_.lock();
        std::optional<T> value;
        try {
            value = readValue<T>(resolved);
        } catch (const ValueError& error) {
            if (unreadable == UnreadableValue::fail) throw;
            logger_.error(error.errorDescription() + "; it is replaced");
        }
        if (!change(value)) return value;
        if (!value) {
            eraseValue(resolved, scopes);
        } else if (std::string why; !writeValue(*value, resolved, scopes, &why)) {
            throw Error(why);
        }
        return value;
    }
    std::optional<T> result;
    modifyObject(resolved, scopes, [&](const std::optional<Value>& newest, const SettingsScope& scope) {
        std::optional<T> value;
        if (newest) {
            value = SettingsKeyValue<T>::read(*newest);
            if (!value && unreadable == UnreadableValue::fail) throwValueError(*newest, resolved, scope);
            if (!value) logger_.error("Replacing the unreadable value of " + resolved.rawValue + " in scope " +
                                      scope.description());
        }
        const bool store = change(value);
        result = value;
        if (!store) return ObjectChange{};
        return ObjectChange{true, value ? SettingsKeyValue<T>::representation(*value) : std::nullopt};
    });
    return result;
}

template <class T>
std::optional<T> CompositeKeyValueStore::registerKey(const SettingsKey& key, std::vector<SettingsScope> scopes,
                                                     Handler<T> handler) {
    const SettingsKey resolved(key.rawValue, key.secure || SettingsKey::isSecureName(key.rawValue));
    auto shared = std::make_shared<Handler<T>>(std::move(handler));
    std::weak_ptr<CompositeKeyValueStore> weak = weak_from_this();
    // iCloud: decoded for the cloud scope without a signature (a secure
    // value is always refused); a decoding failure reaches the caller.
    recordRegistration(resolved, scopes, [weak, resolved, shared](const std::optional<Value>& object) {
        const auto self = weak.lock();
        if (!self) return false;
        std::optional<T> value;
        if (object) value = self->decodeValue<T>(*object, resolved, SettingsScope::cloud(), std::nullopt);
        if (*shared) (*shared)(resolved, value, PreferenceChangeOrigin::remote);
        return value.has_value();
    });
    observeLocalScopes(resolved, scopes, [weak, resolved, shared](const LocalScope& local, const std::optional<Value>& object) {
        const auto self = weak.lock();
        if (!self) return;
        self->handleScopeUpdate(resolved, local, object,
                                [&](const std::optional<Value>& current, const std::optional<Data>& signature) {
                                    std::optional<T> value;
                                    if (current) value = self->decodeValue<T>(*current, resolved, local.scope, signature);
                                    return std::function<void()>([shared, resolved, value] {
                                        if (*shared) (*shared)(resolved, value, PreferenceChangeOrigin::local);
                                    });
                                });
    });
    try {
        return readValue<T>(resolved);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

} // namespace WexFoundation
