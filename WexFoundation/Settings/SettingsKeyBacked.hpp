#pragma once

// One setting as a typed property: a value of T bound to a SettingsKey in a
// CompositeKeyValueStore. It loads the stored value once when made (the
// default when nothing readable is stored), writes every local change back
// to the key's effective scopes, and takes in changes of other processes
// (origin local) and other devices (origin remote) without writing them back.
// Owners observe through the property (observe, observeChanges, remove) or
// projectedValue(), the change tracker.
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
// A secure write that cannot be signed stores nothing: the property goes back
// to the stored value (or its default).
//
//   auto helper = SettingsKeyBacked<bool>::make(true, "isHelperAppEnabled", {SettingsScope::appGroup()});
//   helper->setWrappedValue(false);              // written to the app-group suite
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
                                                   std::shared_ptr<CompositeKeyValueStore> store =
                                                       CompositeKeyValueStore::sharedWexloStore());

    const SettingsKey& key() const { return key_; }

    // The current value; never reads the store.
    T wrappedValue() const {
        T value{defaultValue_};
        const_cast<SettingsKeyBacked*>(this)->withBox([&] { value = tracker_->wrappedValue(); });
        return value;
    }
    // A value different from the current one is kept, observed and written back.
    void setWrappedValue(T value) {
        withBox([&] { tracker_->setWrappedValue(std::move(value)); });
    }
    // Changes the value in place, then sets it as setWrappedValue() does.
    template <class F>
    void modify(F&& change) {
        withBox([&] { tracker_->modifyWrappedValue(std::forward<F>(change)); });
    }
    // The change tracker. It is not thread-safe itself: from threads other
    // than an observer's own, register and remove through the property.
    std::shared_ptr<TracksChanges<T>> projectedValue() const { return tracker_; }

    using Observer = typename TracksChanges<T>::Observer;
    Observer observe(const std::vector<typename TracksChanges<T>::ObserverOption>& options,
                     std::function<void(const T&)> callback) {
        std::optional<Observer> token;
        withBox([&] { token = tracker_->observe(options, std::move(callback)); });
        return *token;
    }
    Observer observeChanges(std::function<void(const PreferenceChange<T>&)> callback) {
        std::optional<Observer> token;
        withBox([&] { token = tracker_->observeChanges(std::move(callback)); });
        return *token;
    }
    void remove(const std::optional<Observer>& token) {
        withBox([&] { tracker_->remove(token); });
    }

    // Registers a callback that runs on the changing thread after the
    // property has let go of its lock, once per outermost change section (a
    // write, a modify, a store change, with whatever observers did inside
    // it) in which the value changed. Owners that must touch other locks on
    // a change do it here, so no lock is held while another is taken.
    // Registrations last as long as the property.
    void observeAfterChange(std::function<void()> callback) {
        WexBase::UnfairLockGuard guard(afterChangeLock_);
        afterChange_.push_back(std::move(callback));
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
    void persistLocalChange(const T& value) WEX_NO_THREAD_SAFETY_ANALYSIS;

    const SettingsKey key_;
    const std::shared_ptr<CompositeKeyValueStore> store_;
    const T defaultValue_;
    const std::shared_ptr<TracksChanges<T>> tracker_; // used only while lock_ is held

    WexBase::UnfairLock lock_;
    std::atomic<std::thread::id> owner_{};
    std::vector<StoreChange> queued_ WEX_GUARDED_BY(lock_);
    bool applyingStoreChange_ WEX_GUARDED_BY(lock_) = false;
    bool changedInSection_ WEX_GUARDED_BY(lock_) = false;
    WexBase::UnfairLock afterChangeLock_;
    std::vector<std::function<void()>> afterChange_ WEX_GUARDED_BY(afterChangeLock_);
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
    property->withBox([&] {
        // No observer yet: the loaded value (or the default) is never written back.
        property->tracker_->setWrappedValue(stored.value_or(property->defaultValue_));
        (void)property->tracker_->observe({}, [weak](const T& value) {
            if (const auto self = weak.lock()) self->persistLocalChange(value);
        });
        (void)property->tracker_->observe({}, [raw = property.get()](const T&) WEX_NO_THREAD_SAFETY_ANALYSIS {
            raw->changedInSection_ = true; // runs inside the box
        });
    });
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
        struct TakeChanged {
            bool& section;
            bool& changed;
            ~TakeChanged() { changed = std::exchange(section, false); }
        } take{changedInSection_, changed};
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
        callbacks = afterChange_;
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
    if (change.value && *change.value == tracker_->wrappedValue()) return;
    applyingStoreChange_ = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{applyingStoreChange_};
    tracker_->notifyObservers(change.value ? *change.value : defaultValue_, change.origin);
}

template <class T>
void SettingsKeyBacked<T>::persistLocalChange(const T& value) {
    // A change the store delivered is never written back.
    if (applyingStoreChange_ || store_->isInProgress(key_)) return;
    const auto scopes = store_->effectiveScopes(key_);
    if (!scopes) return;
    if constexpr (requires { value.has_value(); }) {
        if (!value.has_value()) {
            store_->eraseValue(key_, *scopes);
            return;
        }
    }
    if (store_->writeValue(value, key_, *scopes)) return;
    // Nothing was stored: back to what is stored.
    std::optional<T> stored;
    try {
        stored = store_->template readValue<T>(key_);
    } catch (const CompositeKeyValueStore::ValueError&) {
    }
    applyStoreChange({stored ? stored : std::optional<T>(defaultValue_), PreferenceChangeOrigin::local});
}

} // namespace WexFoundation
