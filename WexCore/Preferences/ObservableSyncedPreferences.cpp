#include "WexCore/Preferences/ObservableSyncedPreferences.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <utility>

namespace WexCore {

namespace {

using Mirror = ObservableSyncedPreferences;

// The mirror value this thread is setting from its preference: its binding
// does not write that echo back, so a preference is written only by a setting
// of the mirror itself.
thread_local const void* applyingPreference = nullptr;

struct ApplyingPreference {
    explicit ApplyingPreference(const void* value) : outer(std::exchange(applyingPreference, value)) {}
    ~ApplyingPreference() { applyingPreference = outer; }
    ApplyingPreference(const ApplyingPreference&) = delete;
    ApplyingPreference& operator=(const ApplyingPreference&) = delete;
    const void* const outer;
};

// Binds one preference and its mirror both ways (see the header).
// The main-queue block takes the preference's value as it is when the block
// runs, not the one observed: blocks of older changes still queued then set
// nothing older, and a setting of the mirror on another thread meanwhile is
// followed by its own block.
template <class T>
void bind(const std::shared_ptr<Mirror>& mirror, WexFoundation::Published<T>& (Mirror::*value)(),
          WexFoundation::SettingsKeyBacked<T>& preference, std::vector<WexBase::Cancellable>& tokens) {
    const std::weak_ptr<Mirror> weak = mirror;
    const std::weak_ptr<WexFoundation::SettingsKeyBacked<T>> weakPreference = preference.weak_from_this();
    tokens.push_back(preference.observe({WexFoundation::TracksChanges<T>::ObserverOption::initialize},
                                        [weak, weakPreference, value](const T&) {
                                            if (weak.expired()) return;
                                            platform::dispatch::mainQueue().async([weak, weakPreference, value] {
                                                const auto self = weak.lock();
                                                const auto source = weakPreference.lock();
                                                if (!self || !source) return;
                                                auto& published = ((*self).*value)();
                                                const T current = source->wrappedValue();
                                                if (published.value() == current) return;
                                                const ApplyingPreference applying(&published);
                                                published.set(current);
                                            });
                                        }));
    const void* const mirrored = &((*mirror).*value)();
    tokens.push_back(((*mirror).*value)().sink([weak, weakPreference, mirrored](const T& changed) {
        if (weak.expired() || applyingPreference == mirrored) return;
        if (const auto target = weakPreference.lock()) target->setWrappedValue(changed);
    }));
}

} // namespace

std::shared_ptr<ObservableSyncedPreferences> ObservableSyncedPreferences::make(const std::shared_ptr<SyncedPreferences>& prefs) {
    std::shared_ptr<ObservableSyncedPreferences> mirror(new ObservableSyncedPreferences(*prefs));
    mirror->prefs_ = prefs;
    mirror->bindAll(*prefs);
    mirror->observeFavorite(*prefs);
    return mirror;
}

ObservableSyncedPreferences::ObservableSyncedPreferences(const SyncedPreferences& prefs)
    : platterPosition_(prefs.platterPosition().wrappedValue()),
      dashboardStatusItemIconStyle_(prefs.dashboardStatusItemIconStyle().wrappedValue()),
      dashboardStatusItemBehavior_(prefs.dashboardStatusItemBehavior().wrappedValue()),
      isIncreasedFontSizeEnabled_(prefs.isIncreasedFontSizeEnabled().wrappedValue()),
      isMiniPlatterEnabled_(prefs.isMiniPlatterEnabled().wrappedValue()),
      isProxCardAutoCloseEnabled_(prefs.isProximityAutoCloseEnabled().wrappedValue()),
      isCameraHousingActionHUDEnabled_(prefs.isCameraHousingActionHUDEnabled().wrappedValue()),
      preferredProxCardAppearance_(prefs.preferredProxCardAppearance().wrappedValue()),
      isLiquidGlassEnabled_(prefs.isLiquidGlassEnabled().wrappedValue()),
      favoriteDevice_(prefs.deviceDescriptions()->favoriteDevice()) {}

ObservableSyncedPreferences::~ObservableSyncedPreferences() = default;

void ObservableSyncedPreferences::bindAll(SyncedPreferences& prefs) {
    const auto self = shared_from_this();
    auto& tokens = cancellables_;
    bind(self, &Mirror::platterPosition, prefs.platterPosition(), tokens);
    bind(self, &Mirror::dashboardStatusItemIconStyle, prefs.dashboardStatusItemIconStyle(), tokens);
    bind(self, &Mirror::dashboardStatusItemBehavior, prefs.dashboardStatusItemBehavior(), tokens);
    bind(self, &Mirror::isIncreasedFontSizeEnabled, prefs.isIncreasedFontSizeEnabled(), tokens);
    bind(self, &Mirror::isMiniPlatterEnabled, prefs.isMiniPlatterEnabled(), tokens);
    // The two names differ: the mirror's is the card's, the preference's the proximity feature's.
    bind(self, &Mirror::isProxCardAutoCloseEnabled, prefs.isProximityAutoCloseEnabled(), tokens);
    bind(self, &Mirror::isCameraHousingActionHUDEnabled, prefs.isCameraHousingActionHUDEnabled(), tokens);
    bind(self, &Mirror::preferredProxCardAppearance, prefs.preferredProxCardAppearance(), tokens);
    bind(self, &Mirror::isLiquidGlassEnabled, prefs.isLiquidGlassEnabled(), tokens);
}

void ObservableSyncedPreferences::observeFavorite(SyncedPreferences& prefs) {
    const auto registry =
        std::dynamic_pointer_cast<WexFoundation::PersistentDeviceDescriptionsStorageManager>(prefs.deviceDescriptions());
    if (!registry) return;
    // After the value's own lock is let go: the update reads the other
    // favourite value, and two threads must not hold one each.
    const auto update = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->updateFavorite();
    };
    cancellables_.push_back(registry->favoriteDeviceAddressProperty()->observeAfterChange(update));
    cancellables_.push_back(registry->favoriteDeviceIdentifierProperty()->observeAfterChange(update));
}

void ObservableSyncedPreferences::updateFavorite() {
    const auto prefs = prefs_.lock();
    if (!prefs) return;
    const auto& registry = prefs->deviceDescriptions();
    const auto current = registry->favoriteDevice();
    const auto identifiers = [&](const std::optional<WexFoundation::DeviceDescription>& device) {
        return device ? std::optional(registry->allIdentifiers(*device)) : std::nullopt;
    };
    if (identifiers(current) == identifiers(favoriteDevice_.value())) return;
    favoriteDevice_.set(current);
    // The device's name stays out of the log.
    logger().debug(current ? "Favorite device changed to <private>" : "Favorite device changed to <nil>");
}

const platform::log::Logger& ObservableSyncedPreferences::logger() {
    WexBase::UnfairLockGuard guard(lock_);
    if (!logger_) logger_.emplace(WexBase::BuildIdentity::identifier("WexCore"), "ObservableSyncedPreferences");
    return *logger_;
}

} // namespace WexCore
