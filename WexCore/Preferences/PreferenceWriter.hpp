#pragma once

// The one writer of the preferences a settings screen changes: writes are
// taken by SettingsKey on the calling thread and stored on the writer's
// serial worker queue, so a screen's thread never waits for the settings
// file's lock, encoding or fsync. Each key publishes the value the store
// accepted, which the screens follow.
//
// GUARANTEES
// - write() and modify() return at once; the store is touched only on the
//   writer's queue. Operations on one key are stored in the order they were
//   made (the queue is serial).
// - modify() is a read-modify-write: it runs through the storage's modify,
//   which for a synced preference is the store's locked modify, so a change
//   another process made meanwhile is kept.
// - value() never blocks on the store: it gives the value of the newest
//   operation still in flight (what the user set), else the last accepted one.
// - accepted(key) delivers, on the writer's queue, the stored value once the
//   last operation in flight for the key has ended, whether it was stored or
//   failed: a failed write publishes the stored value back, so a switch shows
//   the truth. Changes made elsewhere (another process, another object on the
//   preference) are published too, unless an operation of the key is in flight
//   (its end publishes the newest value).
// - failures(key) delivers, on the writer's queue, why each failed operation
//   of the key stored nothing (the error's text), after what accepted()
//   delivers for it: the screen can say why a switch went back.
// - Keys are registered before the writer is shared; write(), modify(),
//   value() and accepted() of a key not registered, or with another type,
//   throw std::logic_error (a programming fault).
//
//   auto writer = PreferenceWriter::make(preferences, store, DispatchQueue("Preferences.writer"));
//   auto token = writer->accepted<bool>(SettingsKey::isMiniPlatterEnabled).sink([](const bool& on) { show(on); });
//   writer->write(SettingsKey::isMiniPlatterEnabled, true);     // returns at once
//   writer->value<bool>(SettingsKey::isMiniPlatterEnabled);     // true, before it is stored

#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace WexCore {

class SyncedPreferences;

// How the writer stores and reads one preference. Every member runs on the
// writer's queue, except that `read` also gives the first value when the key
// is registered.
template <class T>
struct PreferenceStorage {
    // The stored value.
    std::function<T()> read;
    // Stores the value; throws when it cannot (the writer then publishes read()).
    std::function<void(const T&)> write;
    // Changes the newest stored value in place under the store's lock.
    std::function<void(const std::function<void(T&)>&)> modify;
    // Optional: calls `changed` (on any thread) when the stored value changes
    // by any hand; the registration lasts until the token ends.
    std::function<WexBase::Cancellable(std::function<void()> changed)> observe{};

    // A synced preference's property over the store it was made with:
    // read() its value; write() and modify() store through the store's locked
    // modify in the key's scopes, without holding the property's lock while
    // they wait for the suite's file lock (the property takes the stored value
    // in from the store, as any change of the key); observe() its changes.
    // Both live as long as `owner`. For preferences of a plain value (not an
    // optional one, whose absence the property stores as no value).
    static PreferenceStorage over(std::shared_ptr<void> owner, WexFoundation::SettingsKeyBacked<T>& property,
                                  std::shared_ptr<WexFoundation::CompositeKeyValueStore> store) {
        auto* held = &property;
        auto modify = [owner, held, store](const std::function<void(T&)>& change) {
            const auto scopes = store->effectiveScopes(held->key());
            if (!scopes) { // not registered (a fault the store logs): the property keeps it in this process
                held->modify(change);
                return;
            }
            // Read before the file locks are taken: the property's lock is never taken inside them.
            const T fallback = held->wrappedValue();
            store->template modifyValue<T>(
                held->key(), *scopes,
                [&](std::optional<T>& value) {
                    T next = value ? *value : fallback;
                    change(next);
                    if (value && next == *value) return false;
                    value = std::move(next);
                    return true;
                },
                WexFoundation::CompositeKeyValueStore::UnreadableValue::replace);
        };
        return {.read = [owner, held] { return held->wrappedValue(); },
                .write = [modify](const T& value) { modify([&](T& stored) { stored = value; }); },
                .modify = modify,
                .observe = [owner, held](std::function<void()> changed) {
                    return held->observeAfterChange(std::move(changed));
                }};
    }
};

class PreferenceWriter : public std::enable_shared_from_this<PreferenceWriter> {
public:
    // A writer storing on `queue` (serial), with no keys yet.
    static std::shared_ptr<PreferenceWriter> make(platform::dispatch::DispatchQueue queue);
    // A writer over the synced preferences, made with `store`, with every key
    // the settings screens and panes write registered (settingsKeys()).
    static std::shared_ptr<PreferenceWriter> make(std::shared_ptr<SyncedPreferences> preferences,
                                                  std::shared_ptr<WexFoundation::CompositeKeyValueStore> store,
                                                  platform::dispatch::DispatchQueue queue);
    ~PreferenceWriter();

    // The keys make(preferences, queue) registers.
    static const std::vector<const WexFoundation::SettingsKey*>& settingsKeys();
    // The name of the synced preference stored under one of those keys (its
    // accessor, "isHideNativeVolumeHUDEnabled" for "hideNativeVolumeHUD"):
    // the name a screen gives the key's switch. Throws std::logic_error for
    // any other key (a programming fault).
    static const std::string& preferenceName(const WexFoundation::SettingsKey& key);

    // Registers `key` with its storage, reading its first value; before the writer is shared.
    template <class T>
    void add(const WexFoundation::SettingsKey& key, PreferenceStorage<T> storage);
    bool handles(const WexFoundation::SettingsKey& key) const;

    // Stores value under key on the writer's queue; returns at once.
    template <class T>
    void write(const WexFoundation::SettingsKey& key, T value) {
        entry<T>(key)->submit(
            queue_, [value](const T&) { return value; },
            [value](const PreferenceStorage<T>& storage) { storage.write(value); });
    }
    // Changes the stored value of key in place, under the store's lock, on
    // the writer's queue; returns at once. value() meanwhile gives change
    // applied to the value it gave before.
    template <class T>
    void modify(const WexFoundation::SettingsKey& key, std::function<void(T&)> change) {
        entry<T>(key)->submit(
            queue_,
            [change](const T& current) {
                T next = current;
                change(next);
                return next;
            },
            [change](const PreferenceStorage<T>& storage) { storage.modify(change); });
    }

    // The value of the newest operation in flight, else the last accepted one.
    template <class T>
    T value(const WexFoundation::SettingsKey& key) const {
        return entry<T>(key)->current();
    }
    // The values the store accepted for key, on the writer's queue (see GUARANTEES).
    template <class T>
    WexFoundation::Publisher<T> accepted(const WexFoundation::SettingsKey& key) const {
        return entry<T>(key)->subject.publisher();
    }
    // Why operations of key failed, on the writer's queue (see GUARANTEES);
    // throws std::logic_error for a key not registered.
    WexFoundation::Publisher<std::string> failures(const WexFoundation::SettingsKey& key) const;

    // The queue the writer stores on.
    const platform::dispatch::DispatchQueue& queue() const { return queue_; }

private:
    struct EntryBase {
        virtual ~EntryBase() = default;
        // Why an operation stored nothing.
        const WexFoundation::Subject<std::string> failures;
    };

    template <class T>
    struct Entry final : EntryBase, std::enable_shared_from_this<Entry<T>> {
        explicit Entry(PreferenceStorage<T> made, T first) : storage(std::move(made)), acceptedValue(std::move(first)) {}

        T current() {
            WexBase::UnfairLockGuard guard(lock);
            return optimistic ? *optimistic : acceptedValue;
        }

        // Notes the operation's expected value now and runs `store` on the queue.
        void submit(const platform::dispatch::DispatchQueue& queue, const std::function<T(const T&)>& expected,
                    std::function<void(const PreferenceStorage<T>&)> store) {
            {
                WexBase::UnfairLockGuard guard(lock);
                optimistic = expected(optimistic ? *optimistic : acceptedValue);
                ++inFlight;
            }
            queue.async([self = this->shared_from_this(), store = std::move(store)] { self->run(store); });
        }

        // On the queue: one operation, then the stored value is taken and,
        // when it was the last in flight, published.
        void run(const std::function<void(const PreferenceStorage<T>&)>& store) {
            std::optional<std::string> failure;
            try {
                store(storage);
            } catch (const std::exception& error) {
                // Nothing was stored: what is stored is read and published below, then why.
                failure = error.what();
            }
            T stored = readStored();
            bool last = false;
            {
                WexBase::UnfairLockGuard guard(lock);
                acceptedValue = stored;
                last = --inFlight == 0;
                if (last) optimistic.reset();
            }
            if (last) subject.send(stored);
            if (failure) this->failures.send(*failure);
        }

        // On the queue: a change made elsewhere, published unless an operation is in flight.
        void refresh() {
            {
                WexBase::UnfairLockGuard guard(lock);
                if (inFlight > 0) return;
            }
            T stored = readStored();
            {
                WexBase::UnfairLockGuard guard(lock);
                if (inFlight > 0 || stored == acceptedValue) return;
                acceptedValue = stored;
            }
            subject.send(stored);
        }

        T readStored() {
            try {
                return storage.read();
            } catch (const std::exception&) {
                WexBase::UnfairLockGuard guard(lock);
                return acceptedValue;
            }
        }

        const PreferenceStorage<T> storage;
        const WexFoundation::Subject<T> subject;
        WexBase::Cancellable observation;
        WexBase::UnfairLock lock;
        T acceptedValue WEX_GUARDED_BY(lock);
        std::optional<T> optimistic WEX_GUARDED_BY(lock);
        int inFlight WEX_GUARDED_BY(lock) = 0;
    };

    explicit PreferenceWriter(platform::dispatch::DispatchQueue queue) : queue_(std::move(queue)) {}

    // The key's entry; none when it is not registered.
    std::shared_ptr<EntryBase> findEntry(const WexFoundation::SettingsKey& key) const;

    template <class T>
    std::shared_ptr<Entry<T>> entry(const WexFoundation::SettingsKey& key) const {
        auto typed = std::dynamic_pointer_cast<Entry<T>>(findEntry(key));
        if (!typed) throw std::logic_error("PreferenceWriter: no preference of this type under \"" + key.rawValue + "\"");
        return typed;
    }

    const platform::dispatch::DispatchQueue queue_;
    mutable WexBase::UnfairLock lock_;
    std::map<std::string, std::shared_ptr<EntryBase>> entries_ WEX_GUARDED_BY(lock_);
};

template <class T>
void PreferenceWriter::add(const WexFoundation::SettingsKey& key, PreferenceStorage<T> storage) {
    T first = storage.read();
    auto made = std::make_shared<Entry<T>>(std::move(storage), std::move(first));
    if (made->storage.observe) {
        // Changes by other hands are read on the queue, never on the changing thread.
        made->observation = made->storage.observe(
            [weak = std::weak_ptr<Entry<T>>(made), queue = queue_] {
                if (queue.isCurrent()) return; // the writer's own operation: its end publishes
                queue.async([weak] {
                    if (const auto self = weak.lock()) self->refresh();
                });
            });
    }
    WexBase::UnfairLockGuard guard(lock_);
    entries_[key.rawValue] = std::move(made);
}

} // namespace WexCore
