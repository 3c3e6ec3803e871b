#pragma once

// One preference (or any value in a change tracker) as a property of a view:
// read and written like a plain value, redrawn on every change wherever it
// came from, and handed to controls as a two-way binding.
//
// The container owns the tracked value; the accessor finds it in the
// container. A tracked value is a preference (SettingsKeyBacked: a write is
// stored) or a bare change tracker (TracksChanges: a write stays in the
// tracker). The value is read through the tracker's observable bridge, made
// at first use and shared by every property showing the same tracker.
//
// GUARANTEES
// - wrappedValue() reads the bridge; setWrappedValue() writes the tracked
//   value (a preference through its store); an equal value stores nothing
//   and signals nothing.
// - observeChanges() calls back once per change, on the changing thread
//   (the defaults watcher's for another process's change): a view that
//   draws on the main thread hops there itself (platform::ui's
//   PropertyBinding does).
// - projectedValue() is a binding that goes to the container's tracked value
//   directly, not through the bridge; use it on the main thread.
// - A preference's bridge is made, read and released under the preference's
//   own lock, so a change on another thread never meets a read half-way.
//
//   AppPreference<SyncedPreferences, SyncedPreferences::Property<bool>> helper(
//       [](SyncedPreferences& p) -> auto& { return p.isHelperAppEnabled(); }, preferences);
//   helper.setWrappedValue(false);
//   auto binding = helper.projectedValue();
//   auto token = helper.observeChanges([](const bool& on) { redraw(on); });

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace WexCore {

// How a view property reaches one kind of tracked value.
template <class Tracked>
struct AppPreferenceAccess;

template <class T>
struct AppPreferenceAccess<WexFoundation::SettingsKeyBacked<T>> {
    using Value = T;
    template <class F>
    static void underLock(WexFoundation::SettingsKeyBacked<T>& tracked, F&& body) {
        tracked.read([&](const T&) { body(); });
    }
    static void write(WexFoundation::SettingsKeyBacked<T>& tracked, T value) { tracked.setWrappedValue(std::move(value)); }
    static std::shared_ptr<WexFoundation::TracksChanges<T>> tracker(WexFoundation::SettingsKeyBacked<T>& tracked) {
        return tracked.projectedValue();
    }
};

template <class T>
struct AppPreferenceAccess<WexFoundation::TracksChanges<T>> {
    using Value = T;
    template <class F>
    static void underLock(WexFoundation::TracksChanges<T>&, F&& body) {
        body(); // a bare tracker belongs to one thread
    }
    static void write(WexFoundation::TracksChanges<T>& tracked, T value) { tracked.setWrappedValue(std::move(value)); }
    static std::shared_ptr<WexFoundation::TracksChanges<T>> tracker(WexFoundation::TracksChanges<T>& tracked) {
        return tracked.projectedValue();
    }
};

// A two-way binding of a value for controls.
template <class T>
struct AppPreferenceBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

template <class Container, class Tracked>
class AppPreference {
public:
    using Access = AppPreferenceAccess<Tracked>;
    using Value = typename Access::Value;
    using Accessor = std::function<Tracked&(Container&)>;

    // The general form: the tracked value `accessor` finds in `container`.
    AppPreference(Accessor accessor, std::shared_ptr<Container> container)
        : container_(std::move(container)), accessor_(std::move(accessor)) {}
    // A tracked value of an object the preferences hold, found once, now.
    AppPreference(const std::function<std::shared_ptr<Container>(SyncedPreferences&)>& containerAccessor,
                  SyncedPreferences& preferences, Accessor accessor)
        : AppPreference(std::move(accessor), containerAccessor(preferences)) {}

    ~AppPreference() {
        if (bridge_) Access::underLock(tracked(), [&] { bridge_.reset(); });
    }
    AppPreference(const AppPreference&) = delete;
    AppPreference& operator=(const AppPreference&) = delete;

    Value wrappedValue() {
        auto& bridge = this->bridge();
        std::optional<Value> value;
        Access::underLock(tracked(), [&] { value.emplace(bridge.value()); });
        return std::move(*value);
    }
    void setWrappedValue(Value value) { Access::write(tracked(), std::move(value)); }
    template <class F>
    void modifyWrappedValue(F&& change) {
        Value value = wrappedValue();
        std::forward<F>(change)(value);
        setWrappedValue(std::move(value));
    }

    AppPreferenceBinding<Value> projectedValue() const {
        return {[container = container_, accessor = accessor_] { return accessor(*container).wrappedValue(); },
                [container = container_, accessor = accessor_](Value value) {
                    Access::write(accessor(*container), std::move(value));
                }};
    }

    // Calls back with each new value (not the current one), until the token ends.
    [[nodiscard]] WexBase::Cancellable observeChanges(std::function<void(const Value&)> receive) {
        auto& bridge = this->bridge();
        WexBase::Cancellable token;
        Access::underLock(tracked(), [&] {
            auto first = std::make_shared<bool>(true);
            token = bridge.sinkValue([first, receive = std::move(receive)](const Value& value) {
                if (std::exchange(*first, false)) return; // the current value, given at subscription
                receive(value);
            });
        });
        return token;
    }

private:
    Tracked& tracked() const { return accessor_(*container_); }
    WexFoundation::TracksChangesObservable<Value>& bridge() {
        if (!bridge_) Access::underLock(tracked(), [&] { bridge_ = Access::tracker(tracked())->observable(); });
        return *bridge_;
    }

    std::shared_ptr<Container> container_;
    Accessor accessor_;
    std::shared_ptr<WexFoundation::TracksChangesObservable<Value>> bridge_;
};

} // namespace WexCore
