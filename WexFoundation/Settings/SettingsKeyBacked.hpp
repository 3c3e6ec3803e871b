#pragma once

// One setting as a typed property: a value of T bound to a SettingsKey in a
// CompositeKeyValueStore. It loads the stored value once when made (the
// default when nothing readable is stored) and takes in changes of other
// processes (origin local) and other devices (origin remote).
// Owners observe through the property (observe, observeChanges, each
// returning a token) or projectedValue(), the change tracker.
//
// WRITES: setWrappedValue() and modify() store the value as part of the
// call, through the store's locked read-modify-write (modifyValue): modify()
// changes the newest stored value, not this property's copy, so two
// processes changing different entries of one list or map lose nothing. The
// property then holds what was stored, and its observers hear of it once.
// The store hands the write back to the property (the suite's observation of
// the key); it is recognised by its content (equal to what the property
// holds) and changes nothing. A change from a suite is taken as the value
// stored when it reaches the box, so one read before a later write of this
// process never puts the property back to the older value. Writing through the tracker itself
// (projectedValue()) stores nothing.
//
// THREADS: the property may be written from any thread, and the store tells
// it of changes on the defaults watcher thread and the main queue. Its box is
// thread-safe: one lock per property, held by the thread that reads or
// changes the value for the whole change, observers included (which may use
// the property again on that thread). A change the store delivers on the
// thread that holds the lock (this process's own write coming back, with
// anything else queued behind it) is applied before that thread lets go.
// Observers run on the thread of the change.
//
// A write that stores nothing (a secure value that cannot be signed, a
// suite that cannot be written) leaves the property at the stored value (or
// its default).
//
//   auto helper = SettingsKeyBacked<bool>::make(true, "isHelperAppEnabled", {SettingsScope::appGroup()}, store);
//   helper->setWrappedValue(false);              // written to the app-group suite
//   helper->modify([](bool& value) { value = !value; });
//   auto token = helper->projectedValue()->observeChanges([](const auto& change) { ... });

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <functional>
#include <optional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace WexFoundation {

template <class T>
class SettingsKeyBacked : public std::enable_shared_from_this<SettingsKeyBacked<T>> {
public:
    static std::shared_ptr<SettingsKeyBacked> make(T defaultValue, SettingsKey key, std::vector<SettingsScope> scopes,
                                                   std::shared_ptr<CompositeKeyValueStore> store);

    const SettingsKey& key() const { return key_; }

    // The current value; never reads the store.
    T wrappedValue() const {
        T value{defaultValue_};
        const_cast<SettingsKeyBacked*>(this)->withBox([&] { value = tracker_->wrappedValue(); });
        return value;
    }
    // Calls reader with the current value in place, under the property's
    // lock: a map or list is read without a copy. reader must not write the
    // property from another thread; its result is returned.
    template <class F>
    auto read(F&& reader) const {
        using Result = std::invoke_result_t<F&, const T&>;
        if constexpr (std::is_void_v<Result>) {
            const_cast<SettingsKeyBacked*>(this)->withBox([&] { reader(tracker_->currentValue()); });
        } else {
            std::optional<Result> result;
            const_cast<SettingsKeyBacked*>(this)->withBox([&] { result.emplace(reader(tracker_->currentValue())); });
            return std::move(*result);
        }
    }
    // A value different from the current one is stored, kept and observed.
    void setWrappedValue(T value) {
        withBox([&] {
            if (value == tracker_->wrappedValue()) return;
            write([&](T& stored) { stored = value; });
        });
    }
    // Changes the newest stored value in place under the store's locks (see
    // WRITES); the property then holds the result.
    template <class F>
    void modify(F&& change) {
        withBox([&] { write([&](T& stored) { change(stored); }); });
    }
    // The change tracker. It is not thread-safe itself: from threads other
    // than an observer's own, register through the property.
    std::shared_ptr<TracksChanges<T>> projectedValue() const { return tracker_; }

    // As the tracker's observe() and observeChanges(), holding the box; the
    // token's end removes the registration holding the box too.
    Cancellable observe(const std::vector<typename TracksChanges<T>::ObserverOption>& options,
                        std::function<void(const T&)> callback) {
        Cancellable token;
        withBox([&] { token = tracker_->observe(options, std::move(callback)); });
        return guarded(std::move(token));
    }
    Cancellable observeChanges(std::function<void(const PreferenceChange<T>&)> callback) {
        Cancellable token;
        withBox([&] { token = tracker_->observeChanges(std::move(callback)); });
        return guarded(std::move(token));
    }

    // Registers a callback that runs on the changing thread after the
    // property has let go of its lock, once per outermost change section (a
    // write, a modify, a store change, with whatever observers did inside
    // it) in which the value changed. Owners that must touch other locks on
    // a change do it here, so no lock is held while another is taken. The
    // registration lasts until the token ends.
    Cancellable observeAfterChange(std::function<void()> callback) {
        const UUID id;
        {
            WexBase::UnfairLockGuard guard(afterChangeLock_);
            afterChange_.emplace_back(id, std::move(callback));
        }
        return Cancellable([weak = this->weak_from_this(), id] {
            const auto self = weak.lock();
            if (!self) return;
            WexBase::UnfairLockGuard guard(self->afterChangeLock_);
            std::erase_if(self->afterChange_, [&](const auto& entry) { return entry.first == id; });
        });
    }

private:
    struct StoreChange {
        std::optional<T> value;
        PreferenceChangeOrigin origin;
    };

    SettingsKeyBacked(T defaultValue, SettingsKey key, std::shared_ptr<CompositeKeyValueStore> store)
        : key_(std::move(key)), store_(std::move(store)), defaultValue_(defaultValue),
          tracker_(TracksChanges<T>::make(std::move(defaultValue))) {}

    // Runs body holding the box; nested calls on the holding thread run at once.
    template <class F>
    void withBox(F&& body) WEX_NO_THREAD_SAFETY_ANALYSIS;
    void receiveStoreChange(const std::optional<T>& value, PreferenceChangeOrigin origin) WEX_NO_THREAD_SAFETY_ANALYSIS;
    void applyStoreChange(const StoreChange& change) WEX_NO_THREAD_SAFETY_ANALYSIS;
    // Stores change applied to the newest stored value, then takes in the result.
    void write(const std::function<void(T&)>& change) WEX_NO_THREAD_SAFETY_ANALYSIS;
    std::optional<T> storedValue();
    // Wraps a tracker token so that it ends under the box, while the property lives.
    Cancellable guarded(Cancellable token) {
        auto shared = std::make_shared<Cancellable>(std::move(token));
        return Cancellable([weak = this->weak_from_this(), shared] {
            if (const auto self = weak.lock()) self->withBox([&] { shared->cancel(); });
        });
    }

    const SettingsKey key_;
    const std::shared_ptr<CompositeKeyValueStore> store_;
    const T defaultValue_;
    const std::shared_ptr<TracksChanges<T>> tracker_; // used only while lock_ is held

    WexBase::UnfairLock lock_;
    std::atomic<std::thread::id> owner_{};
    std::vector<StoreChange> queued_ WEX_GUARDED_BY(lock_);
    WexBase::UnfairLock afterChangeLock_;
    std::vector<std::pair<UUID, std::function<void()>>> afterChange_ WEX_GUARDED_BY(afterChangeLock_);
};

template <class T>
std::shared_ptr<SettingsKeyBacked<T>> SettingsKeyBacked<T>::make(T defaultValue, SettingsKey key,
                                                                 std::vector<SettingsScope> scopes,
                                                                 std::shared_ptr<CompositeKeyValueStore> store) {
    std::shared_ptr<SettingsKeyBacked> property(new SettingsKeyBacked(std::move(defaultValue), std::move(key), store));
    std::weak_ptr<SettingsKeyBacked> weak = property;
    const auto stored = store->template registerKey<T>(
        property->key_, std::move(scopes),
        [weak](const SettingsKey&, const std::optional<T>& value, PreferenceChangeOrigin origin) {
            if (const auto self = weak.lock()) self->receiveStoreChange(value, origin);
        });
    property->withBox([&] { property->tracker_->setWrappedValue(stored.value_or(property->defaultValue_)); });
    return property;
}

template <class T>
template <class F>
void SettingsKeyBacked<T>::withBox(F&& body) {
    if (owner_.load() == std::this_thread::get_id()) {
        body();
        return;
    }
    bool changed = false;
    {
        WexBase::UnfairLockGuard guard(lock_);
        owner_ = std::this_thread::get_id();
        struct Release {
            std::atomic<std::thread::id>& owner;
            ~Release() { owner = std::thread::id(); }
        } release{owner_};
        // Whether the value changed in this section, even when body throws.
        struct TakeChanged {
            const TracksChanges<T>& tracker;
            const std::uint64_t before;
            bool& changed;
            ~TakeChanged() { changed = tracker.generation() != before; }
        } take{*tracker_, tracker_->generation(), changed};
        body();
        while (!queued_.empty()) {
            const StoreChange change = queued_.front();
            queued_.erase(queued_.begin());
            applyStoreChange(change);
        }
    }
    if (!changed) return;
    std::vector<std::function<void()>> callbacks;
    {
        WexBase::UnfairLockGuard guard(afterChangeLock_);
        for (const auto& entry : afterChange_) callbacks.push_back(entry.second);
    }
    for (const auto& callback : callbacks) callback();
}

template <class T>
void SettingsKeyBacked<T>::receiveStoreChange(const std::optional<T>& value, PreferenceChangeOrigin origin) {
    if (owner_.load() == std::this_thread::get_id()) {
        // Delivered while this thread holds the box: applied before it lets go.
        queued_.push_back({value, origin});
        return;
    }
    withBox([&] { applyStoreChange({value, origin}); });
}

template <class T>
void SettingsKeyBacked<T>::applyStoreChange(const StoreChange& change) {
    std::optional<T> value = change.value;
    if (change.origin == PreferenceChangeOrigin::local) {
        // A change read by the watcher before this property's own later write
        // may reach the box only after it: the value stored now is taken, so
        // the property never goes back to an older one.
        try {
            value = store_->template readValue<T>(key_);
        } catch (const CompositeKeyValueStore::ValueError&) {
        }
    }
    // Equal content is this property's own write coming back, or nothing new.
    tracker_->notifyObservers(value ? std::move(*value) : defaultValue_, change.origin);
}

template <class T>
void SettingsKeyBacked<T>::write(const std::function<void(T&)>& change) {
    const auto scopes = store_->effectiveScopes(key_);
    if (!scopes) { // not registered (a fault the store logs): kept in this process only
        T value = tracker_->wrappedValue();
        change(value);
        tracker_->notifyObservers(std::move(value), PreferenceChangeOrigin::local);
        return;
    }
    std::optional<T> stored;
    std::optional<T> attempted;
    try {
        stored = store_->template modifyValue<T>(
            key_, *scopes,
            [&](std::optional<T>& value) {
                T next = value ? *value : defaultValue_;
                change(next);
                attempted = next;
                if (value ? next == *value : next == defaultValue_) return false;
                if constexpr (requires { next.has_value(); }) {
                    if (!next.has_value()) {
                        value.reset();
                        return true;
                    }
                }
                value = std::move(next);
                return true;
            },
            CompositeKeyValueStore::UnreadableValue::replace);
    } catch (const Error&) {
        // Nothing (or not everything) was stored: observers hear the value
        // tried, then the property goes back to what is stored.
        if (attempted) tracker_->notifyObservers(std::move(*attempted), PreferenceChangeOrigin::local);
        stored = storedValue();
    }
    tracker_->notifyObservers(stored ? std::move(*stored) : defaultValue_, PreferenceChangeOrigin::local);
}

template <class T>
std::optional<T> SettingsKeyBacked<T>::storedValue() {
    try {
        return store_->template readValue<T>(key_);
    } catch (const CompositeKeyValueStore::ValueError&) {
        return std::nullopt;
    }
}

} // namespace WexFoundation
