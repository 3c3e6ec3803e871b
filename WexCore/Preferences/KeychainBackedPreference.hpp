#pragma once

// A preference whose value is a secret: the value lives in the keychain
// (platform/keychain), and its settings key holds only a change counter, so
// every process and scope of the key hears of a change and reads the
// keychain again. The Host Swap keys are kept so.
//
// GUARANTEES
// - Nothing of the value is written to a settings suite, a log line or an
//   error text.
// - A value still stored in a scope under the key (an older release's form)
//   moves into the keychain once: it is copied there unless the keychain
//   holds one already, and the scopes then hold the counter.
// - Writes and in-place changes run under one cross-process lock file and
//   read the keychain again first, so two processes lose no update.
// - A write of the current value writes nothing. Observers of the tracker
//   hear each change once, on the thread that makes or learns of it, inside
//   the counter property's section (SettingsKeyBacked's THREADS).
//
//   auto keys = KeychainBackedPreference<std::vector<std::string>>::make({}, SettingsKey::pairedMultiHostKeys,
//                                                                          scopes, store, environment);
//   keys->modify([](auto& list) { list.push_back(key); return true; });

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::keychain {
class Store;
}

namespace WexCore {

// The stored form of a secret preference's key: the change counter, or the
// value an older release stored there in the clear.
struct SecretChangeCounter {
    std::int64_t generation = 0;
    std::optional<WexFoundation::Value> clearValue{};
    // Coded as the counter alone.
    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static SecretChangeCounter decode(WexFoundation::Coding::Decoder& decoder);
    friend bool operator==(const SecretChangeCounter&, const SecretChangeCounter&) = default;
};

} // namespace WexCore

template <>
struct WexFoundation::SettingsKeyValue<WexCore::SecretChangeCounter> {
    static std::optional<Value> representation(const WexCore::SecretChangeCounter& counter) {
        return Value(counter.generation);
    }
    // An integer is the counter; anything else is a value stored in the clear.
    static std::optional<WexCore::SecretChangeCounter> read(const Value& stored) {
        if (const auto generation = stored.integerValue()) return WexCore::SecretChangeCounter{*generation, std::nullopt};
        return WexCore::SecretChangeCounter{0, stored};
    }
};

namespace WexCore {

// Where the secrets of one service are kept.
struct SecretEnvironment {
    std::shared_ptr<platform::keychain::Store> keychain;
    std::string service;                // the keychain service; the account is the key's raw name
    std::filesystem::path lockPath;     // the cross-process lock of writers
};

// The keychain side, independent of the value type.
class SecretSlot {
public:
    SecretSlot(SecretEnvironment environment, std::string account);
    // The stored item, or nothing (none stored or unreadable, logged);
    // failed, when given, tells whether the keychain refused the read.
    std::optional<WexFoundation::Value> read(bool* failed = nullptr) const;
    // The keychain's change count (platform::keychain::Store::changeCount()).
    std::optional<std::uint64_t> changeCount() const;
    // Stores the object (nothing removes the item). Throws Error on failure.
    void write(const std::optional<WexFoundation::Value>& object) const;
    // Holds the cross-process writers' lock for its life.
    class Lock;
    Lock lock() const;

private:
    SecretEnvironment environment_;
    std::string account_;
};

class SecretSlot::Lock {
public:
    explicit Lock(const std::filesystem::path& path);
    ~Lock();
    Lock(Lock&&) noexcept;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    struct Held;
    std::unique_ptr<Held> held_;
};

// Error lines of the secret preferences (never with a value).
void logSecretError(const std::string& message);

template <class T>
class KeychainBackedPreference : public std::enable_shared_from_this<KeychainBackedPreference<T>> {
public:
    static std::shared_ptr<KeychainBackedPreference> make(T defaultValue, WexFoundation::SettingsKey key,
                                                          std::vector<WexFoundation::SettingsScope> scopes,
                                                          std::shared_ptr<WexFoundation::CompositeKeyValueStore> store,
                                                          SecretEnvironment environment);

    const WexFoundation::SettingsKey& key() const { return counter_->key(); }
    // The current value; never reads the keychain or the store.
    T wrappedValue() const {
        WexBase::UnfairLockGuard guard(lock_);
        return current_;
    }
    void setWrappedValue(T value) {
        if (value == wrappedValue()) return;
        modify([&](T& stored) {
            stored = value;
            return true;
        });
    }
    // The value as the keychain holds it now, without the writers' lock:
    // kept from the last read while the keychain's change count stays the
    // same (so a change by any process is seen by the next call), read
    // afresh from a keychain that keeps no count or refused the last read.
    std::shared_ptr<const T> storedValue() const;
    // Changes the value as the keychain holds it now, under the writers'
    // lock; change returns whether to store the result.
    void modify(const std::function<bool(T&)>& change);
    // The change tracker (observe and remove through it on the changing thread).
    std::shared_ptr<WexFoundation::TracksChanges<T>> projectedValue() const { return tracker_; }

private:
    KeychainBackedPreference(T defaultValue, SecretSlot slot)
        : defaultValue_(defaultValue), slot_(std::move(slot)), tracker_(WexFoundation::TracksChanges<T>::make(defaultValue)),
          current_(std::move(defaultValue)) {}

    T readSecret(bool* failed = nullptr) const {
        const auto object = slot_.read(failed);
        if (!object) return defaultValue_;
        auto value = WexFoundation::SettingsKeyValue<T>::read(*object);
        if (!value) logSecretError("The keychain item of " + key().rawValue + " holds no value of its type");
        return value ? std::move(*value) : defaultValue_;
    }
    // Moves a value found in the clear into the keychain, once.
    void moveClearValue(const WexFoundation::Value& clearValue);
    // Takes in the keychain's value (the counter changed).
    void reload(WexFoundation::PreferenceChangeOrigin origin);

    const T defaultValue_;
    const SecretSlot slot_;
    std::shared_ptr<WexFoundation::SettingsKeyBacked<SecretChangeCounter>> counter_;
    const std::shared_ptr<WexFoundation::TracksChanges<T>> tracker_; // changed only in counter_'s section
    mutable WexBase::UnfairLock lock_;
    T current_ WEX_GUARDED_BY(lock_);
    // storedValue()'s last read and the change count it was read at.
    struct LastRead {
        std::uint64_t changeCount = 0;
        std::shared_ptr<const T> value;
    };
    mutable LastRead lastRead_ WEX_GUARDED_BY(lock_);
};

template <class T>
std::shared_ptr<KeychainBackedPreference<T>> KeychainBackedPreference<T>::make(
    T defaultValue, WexFoundation::SettingsKey key, std::vector<WexFoundation::SettingsScope> scopes,
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store, SecretEnvironment environment) {
    const std::string account = key.rawValue;
    std::shared_ptr<KeychainBackedPreference> preference(
        new KeychainBackedPreference(std::move(defaultValue), SecretSlot(std::move(environment), account)));
    preference->counter_ =
        WexFoundation::SettingsKeyBacked<SecretChangeCounter>::make({}, std::move(key), std::move(scopes), std::move(store));
    const auto stored = preference->counter_->wrappedValue();
    if (stored.clearValue) preference->moveClearValue(*stored.clearValue);
    {
        T value = preference->readSecret();
        WexBase::UnfairLockGuard guard(preference->lock_);
        preference->current_ = value;
    }
    preference->tracker_->setWrappedValue(preference->wrappedValue());
    std::weak_ptr<KeychainBackedPreference> weak = preference;
    (void)preference->counter_->observeChanges([weak](const WexFoundation::PreferenceChange<SecretChangeCounter>& change) {
        const auto self = weak.lock();
        if (!self) return;
        if (change.value.clearValue) self->moveClearValue(*change.value.clearValue);
        self->reload(change.origin);
    });
    return preference;
}

template <class T>
std::shared_ptr<const T> KeychainBackedPreference<T>::storedValue() const {
    // Taken before the read: a change made meanwhile makes the next call read again.
    const auto count = slot_.changeCount();
    if (count) {
        WexBase::UnfairLockGuard guard(lock_);
        if (lastRead_.value && lastRead_.changeCount == *count) return lastRead_.value;
    }
    bool failed = false;
    auto value = std::make_shared<const T>(readSecret(&failed));
    if (count && !failed) {
        WexBase::UnfairLockGuard guard(lock_);
        lastRead_ = {*count, value};
    }
    return value;
}

template <class T>
void KeychainBackedPreference<T>::modify(const std::function<bool(T&)>& change) {
    try {
        const auto held = slot_.lock();
        T value = readSecret();
        if (!change(value)) return;
        slot_.write(WexFoundation::SettingsKeyValue<T>::representation(value));
    } catch (const WexFoundation::Error& error) {
        logSecretError("Could not store " + key().rawValue + ": " + error.errorDescription());
        return;
    }
    // The counter's change reloads this process's tracker and tells the others.
    counter_->modify([](SecretChangeCounter& counter) {
        counter.generation += 1;
        counter.clearValue.reset();
    });
}

template <class T>
void KeychainBackedPreference<T>::moveClearValue(const WexFoundation::Value& clearValue) {
    try {
        const auto held = slot_.lock();
        if (!slot_.read()) {
            if (WexFoundation::SettingsKeyValue<T>::read(clearValue)) {
                slot_.write(clearValue);
            } else {
                logSecretError("Dropping the unreadable value stored in the clear under " + key().rawValue);
            }
        }
    } catch (const WexFoundation::Error& error) {
        logSecretError("Could not move " + key().rawValue + " into the keychain: " + error.errorDescription());
        return;
    }
    counter_->modify([](SecretChangeCounter& counter) {
        counter.generation += 1;
        counter.clearValue.reset();
    });
}

template <class T>
void KeychainBackedPreference<T>::reload(WexFoundation::PreferenceChangeOrigin origin) {
    T value = readSecret();
    {
        WexBase::UnfairLockGuard guard(lock_);
        current_ = value;
    }
    tracker_->notifyObservers(std::move(value), origin);
}

} // namespace WexCore
