/*
 * Wires the widget process together in the member initializers of one struct, so declaration order
 * is also wiring order. The stores come first, and what is taken from them feeds the later
 * members. The inbox, display store, override store and provider are each followed by an
 * Installation that publishes them as a shared instance, and the bundle is made once all four are
 * in place.
 */
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"

#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexloWidgetKitExtension/Service/DefaultAppIntentsServiceProvider.hpp"
#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"
#include "WexloWidgetKitExtension/Stores/ZorPodsWidgetDeviceInbox.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexUI/Widgets/ZorPodsWidgetDisplayStore.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <optional>

namespace WexloWidgetKitExtension {

using WexFoundation::DeviceDescriptionsStorageManager;

// What install() hands back for T's shared instance. Each holder below is declared after the
// object it installs, so on the way down the installation ends before this struct lets go of the
// object.
template <class T>
using Installation = typename WexBase::SharedInstance<T>::ScopedOverride;

// Members are built in order and end in reverse.
struct WidgetHostRuntime::Services {
    WexCore::ProcessStores stores;
    const std::shared_ptr<DeviceDescriptionsStorageManager> registry = stores.registry;
    const std::shared_ptr<WexCore::SyncedPreferences> preferences = stores.preferences;

    std::shared_ptr<ZorPodsWidgetDeviceInbox> inbox =
        std::make_shared<ZorPodsWidgetDeviceInbox>(ZorPodsWidgetDeviceInbox::Options{WexFoundation::wexloGroupDefaults()});
    std::optional<Installation<ZorPodsWidgetDeviceInbox>> installedInbox{ZorPodsWidgetDeviceInbox::sharedInstance().install(inbox)};
    // Read only for installed artwork: the widgets never start a download.
    const std::shared_ptr<WexCore::DeviceAssetManager> assets = WexCore::DeviceAssetManager::make(stores.knowledge, {});
    std::shared_ptr<WexUI::ZorPodsWidgetDisplayStore> displayStore =
        std::make_shared<WexUI::ZorPodsWidgetDisplayStore>(WexFoundation::wexloGroupDefaults());
    std::optional<Installation<WexUI::ZorPodsWidgetDisplayStore>> installedDisplayStore{
        WexUI::ZorPodsWidgetDisplayStore::sharedInstance().install(displayStore)};
    std::shared_ptr<NowPlayingPlaybackStateOverrideStore> overrides = std::make_shared<NowPlayingPlaybackStateOverrideStore>();
    std::optional<Installation<NowPlayingPlaybackStateOverrideStore>> installedOverrides{
        NowPlayingPlaybackStateOverrideStore::sharedInstance().install(overrides)};
    // The callback captures its own copy of the preferences pointer instead of `this` and reads
    // the setting at each call, not once here. The registry, inbox and assets are copied in as
    // well, so they must stay declared above this member.
    std::shared_ptr<DefaultAppIntentsServiceProvider> provider =
        std::make_shared<DefaultAppIntentsServiceProvider>(DefaultAppIntentsServiceProvider::Options{
            .isHelperAppEnabled = [preferences = preferences] { return preferences->isHelperAppEnabled().wrappedValue(); },
            .deviceDescriptions = registry,
            .inbox = inbox,
            .knowledge = stores.knowledge,
            .assets = assets});
    std::optional<Installation<AppIntentsServiceProvider>> installedProvider{
        AppIntentsServiceConsumer::installedProvider().install(provider)};

    WexloWidgetKitExtensionBundle bundle{WexFoundation::wexloGroupDefaults()};
};

WidgetHostRuntime::WidgetHostRuntime() : services_(std::make_unique<Services>()) {}

// Defined here because the header only declares Services, and unique_ptr needs the complete type
// to delete it.
WidgetHostRuntime::~WidgetHostRuntime() = default;

} // namespace WexloWidgetKitExtension
