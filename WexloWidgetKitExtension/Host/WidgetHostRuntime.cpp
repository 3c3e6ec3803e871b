#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"

#include "WexloWidgetKitExtension/AppIntentsServiceConsumer.hpp"
#include "WexloWidgetKitExtension/DefaultAppIntentsServiceProvider.hpp"
#include "WexloWidgetKitExtension/NowPlayingPlaybackStateOverrideStore.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexloWidgetKitExtension/ZorPodsWidgetDeviceInbox.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include <optional>

namespace WexloWidgetKitExtension {

using WexFoundation::CompositeKeyValueStore;
using WexFoundation::DeviceDescriptionsStorageManager;
using WexFoundation::DeviceKnowledgeManager;

template <class T>
using Installation = typename WexBase::SharedInstance<T>::ScopedOverride;

// Members are built in order and end in reverse.
struct WidgetHostRuntime::Services {
    std::shared_ptr<CompositeKeyValueStore> settings = CompositeKeyValueStore::makeWexloStore();
    std::optional<Installation<CompositeKeyValueStore>> installedSettings{CompositeKeyValueStore::sharedInstance().install(settings)};
    std::shared_ptr<DeviceKnowledgeManager> knowledge = DeviceKnowledgeManager::make(DeviceKnowledgeManager::provider());
    std::optional<Installation<DeviceKnowledgeManager>> installedKnowledge{DeviceKnowledgeManager::sharedInstance().install(knowledge)};
    std::shared_ptr<DeviceDescriptionsStorageManager> registry = DeviceDescriptionsStorageManager::makeProcessRegistry(settings, knowledge);
    std::optional<Installation<DeviceDescriptionsStorageManager>> installedRegistry{
        DeviceDescriptionsStorageManager::sharedInstance().install(registry)};
    std::shared_ptr<WexCore::SyncedPreferences> preferences =
        WexCore::SyncedPreferences::make({.store = settings, .deviceDescriptions = registry});
    std::optional<Installation<WexCore::SyncedPreferences>> installedPreferences{
        WexCore::SyncedPreferences::sharedInstance().install(preferences)};

    std::shared_ptr<ZorPodsWidgetDeviceInbox> inbox =
        std::make_shared<ZorPodsWidgetDeviceInbox>(ZorPodsWidgetDeviceInbox::Options{WexFoundation::wexloGroupDefaults()});
    std::optional<Installation<ZorPodsWidgetDeviceInbox>> installedInbox{ZorPodsWidgetDeviceInbox::sharedInstance().install(inbox)};
    std::shared_ptr<NowPlayingPlaybackStateOverrideStore> overrides = std::make_shared<NowPlayingPlaybackStateOverrideStore>();
    std::optional<Installation<NowPlayingPlaybackStateOverrideStore>> installedOverrides{
        NowPlayingPlaybackStateOverrideStore::sharedInstance().install(overrides)};
    std::shared_ptr<DefaultAppIntentsServiceProvider> provider =
        std::make_shared<DefaultAppIntentsServiceProvider>(DefaultAppIntentsServiceProvider::Options{
            .isHelperAppEnabled = [preferences = preferences] { return preferences->isHelperAppEnabled().wrappedValue(); },
            .deviceDescriptions = registry,
            .inbox = inbox});
    std::optional<Installation<AppIntentsServiceProvider>> installedProvider{
        AppIntentsServiceConsumer::installedProvider().install(provider)};

    WexloWidgetKitExtensionBundle bundle{WexFoundation::wexloGroupDefaults()};
};

WidgetHostRuntime::WidgetHostRuntime() : services_(std::make_unique<Services>()) {}

WidgetHostRuntime::~WidgetHostRuntime() = default;

} // namespace WexloWidgetKitExtension
