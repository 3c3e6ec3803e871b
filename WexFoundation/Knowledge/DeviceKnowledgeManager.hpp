#pragma once

// What the process knows of each product, from the device characteristics
// map in use: headset records by product ID or model, charging cases,
// accessories, the industrial designs of iPhone, iPad and Mac models, mobile
// device classes, Dovez TVs, battery-alert capabilities and device symbols.
//
// The map is one immutable shared value, replaced whole when a newer copy
// arrives (receiveUpdatedMap), so no lookup ever sees a partly replaced map.
// Lookups that are asked often keep their answers in the cache
// (DeviceKnowledgeCache); answers that are nothing are never kept. A cached
// answer outlives a newer map: only lookups not yet cached see it.
//
//   const auto& knowledge = stores.knowledge;   // the runtime's (WexCore::ProcessStores), handed in
//   if (auto properties = knowledge->headsetProperties(8206)) { ... }
//   const auto model = knowledge->effectiveModel("Device1,8194");
//
// Every lookup may be called from any thread and never throws. Logs to the
// system log, subsystem "<vendor prefix>.WexCore.AssetManagement", category
// "DeviceKnowledgeManager".

#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"
#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeCache.hpp"
#include "WexFoundation/Knowledge/DeviceSFSymbolSelector.hpp"
#include "WexFoundation/RemoteAssets/RemoteAsset.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/SharedInstance.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/log/Logger.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexFoundation {

template <RemoteAsset Asset>
class RemoteAssetProvider;
struct Device;
struct DeviceVendor;

class DeviceKnowledgeManager : public std::enable_shared_from_this<DeviceKnowledgeManager> {
public:
    using Provider = RemoteAssetProvider<DeviceCharacteristicsMap>;

    // Where log lines go: the system log unless a test gives a sink.
    using LogLine = std::function<void(platform::log::Level, const std::string&)>;

    // A manager over a map (the in-memory stand-in and tests use it).
    explicit DeviceKnowledgeManager(DeviceCharacteristicsMap map, LogLine log = {});
    virtual ~DeviceKnowledgeManager() = default;
    DeviceKnowledgeManager(const DeviceKnowledgeManager&) = delete;
    DeviceKnowledgeManager& operator=(const DeviceKnowledgeManager&) = delete;

    // The manager a runtime installs (and tests) as the catalogue of mobile
    // device classes below; nothing else reads it.
    static WexBase::SharedInstance<DeviceKnowledgeManager>& sharedInstance();

    // Makes the installed manager the catalogue of mobile device classes
    // (MobileDeviceClass::setCatalogue): a runtime calls it once it installed
    // its manager. While none is installed, classes take their built-in facts.
    static void catalogueMobileDeviceClasses();

    // The process's one provider of the map, made on first use from
    // deviceCharacteristicsDescriptor().
    static std::shared_ptr<Provider> provider();

    // A manager over the provider's best local copy (loadAsset()) that puts
    // every map the provider publishes in use; it holds itself weakly in that
    // subscription. A provider that has no usable copy is a broken build: the
    // process stops with "Failed to load local characteristics map: ...".
    static std::shared_ptr<DeviceKnowledgeManager> make(std::shared_ptr<Provider> provider, LogLine log = {});

    // Starts the provider's refresh (downloads happen only where the provider
    // allows them).
    void activate();

    // Moves the asset cache folder to the Trash, so that every asset is
    // fetched again; the completion gets true when it went, on a later turn
    // of the main queue. The artwork layer above sets the reset
    // (setAssetCacheReset, by whoever builds both); without one the answer is false.
    void clearCachesAndRedownload(std::function<void(bool)> completion = {});
    using AssetCacheReset = std::function<void(std::function<void(bool)> done)>;
    void setAssetCacheReset(AssetCacheReset reset);

    // A copy of the map in use, and the shared value itself.
    DeviceCharacteristicsMap characteristicsMap() const { return *map(); }
    std::shared_ptr<const DeviceCharacteristicsMap> map() const;

    // Puts a newer map in use as a whole (logged at debug level); the cache
    // is kept.
    void receiveUpdatedMap(DeviceCharacteristicsMap map);

    // "Device1,..." models through the map's alias table, other models as
    // they are; cached.
    virtual std::string effectiveModel(const std::string& model);
    // The record whose productID or rightBudProductID is the product ID
    // (records examined in key order), else the one under "Device1,<pid>",
    // both cached; else the one under that key's effective model (not cached).
    virtual std::optional<HeadsetProperties> headsetProperties(std::int64_t productID);
    // The same record, shared instead of copied: for callers that ask for
    // every advertisement. Null when there is none.
    std::shared_ptr<const HeadsetProperties> sharedHeadsetProperties(std::int64_t productID);
    // The record under the model's effective model; not cached.
    virtual std::optional<HeadsetProperties> headsetProperties(const std::string& model);
    virtual std::optional<ChargingCaseProperties> chargingCaseProperties(std::int64_t productID);
    // The case that the headset's record names, if any.
    virtual std::optional<ChargingCaseProperties> chargingCasePropertiesForHeadset(std::int64_t productID);
    // By exactly the model; cached.
    virtual std::optional<AccessoryDeviceInfo> accessoryDeviceInfo(const std::string& model);
    // The first model entry of mobileDeviceIdV2 that matches the normalised
    // model, else the first prefix entry; cached under the model as given.
    virtual std::optional<std::string> mobileDeviceIndustrialDesign(const std::string& model);
    // The first entry of macDeviceIdV2 that matches (no normalisation); cached.
    virtual std::optional<std::string> macDeviceIndustrialDesign(const std::string& model);
    // The map's class entry, or none: logged as a fault when the map has no
    // class table, as an error when the table has no entry. Not cached.
    virtual std::optional<MobileDeviceClassInfo> mobileDeviceName(const std::string& className);
    virtual bool isDovezTVModel(const std::string& model);
    // The model contains "iMac", "Macmini" or "MacPro"; the map is not asked.
    static bool isBatterylessMacModel(const std::string& model);

    // The first of up to six keys "<kind>[-<pid or model or ?>][-<part>]"
    // that the map's batteryAlertCapabilities holds, with its record.
    // partStrict leaves out the last, part-less wildcard.
    std::optional<std::pair<std::string, BatteryAlertCapability>> batteryAlertCapability(
        DeviceKind kind, const std::optional<std::string>& model, std::optional<std::int64_t> productID,
        std::optional<Battery::Position> part, bool partStrict);

    // The symbol of a device part: the user's custom symbol for the part (the
    // registry's customSFSymbolConfiguration of the selector's device, given
    // by the caller), else this Mac's own symbol, else the map's symbol of
    // the device's kind. None when nothing applies.
    std::optional<std::string> systemImageName(const std::optional<DeviceSFSymbolSelector>& selector,
                                               Battery::Position position,
                                               const std::optional<DeviceCustomSFSymbolConfiguration>& custom);

    // ---- A device record's catalogue views ------------------------------------

    // The catalogue entry of a record with these fields: looked up only for
    // a headset whose vendor is absent or Dovez, whose model does not begin
    // with "Vendor" and which has a product identifier.
    std::optional<HeadsetProperties> catalogueEntry(DeviceKind kind, const std::optional<DeviceVendor>& vendor,
                                                    const std::string& model, std::optional<std::int64_t> productId);
    // The headset catalogue's entry for the device's productId (catalogueEntry()).
    std::optional<HeadsetProperties> headsetProperties(const Device& device);
    // The catalogue entry says the headset has a charging case.
    bool isZorPodsLike(const Device& device);
    // The icon picker's parts: those of the catalogue entry, else main alone.
    std::set<DeviceIconPart> iconPickerParts(const Device& device);
    // The device's model is one of the map's Dovez TV models.
    bool isDovezTV(const Device& device);
    // The record stands only for a separately advertised smart charging case:
    // it has that shape (Device::hasStandaloneSmartChargingCaseShape()) and
    // the catalogue gives its product a charging-case product.
    bool isStandaloneSmartChargingCaseRepresentation(const Device& device);

    // ---- Mobile device classes ------------------------------------------------

    // The class of the raw value with the facts of the map (mobileDeviceName),
    // else the built-in ones; the first class built for a raw value is
    // memoised in the cache and returned for every later request.
    MobileDeviceClass mobileDeviceClass(std::string_view rawValue);

    DeviceKnowledgeCache& cache() { return cache_; }

private:
    void log(platform::log::Level level, const std::string& line) const;

    LogLine log_;
    DeviceKnowledgeCache cache_;
    // The provider this manager follows (none for a manager over a map), and
    // its subscription to the provider's updates.
    std::shared_ptr<Provider> provider_;
    std::vector<WexBase::Cancellable> cancellables_;
    mutable WexBase::UnfairLock mapLock_;
    std::shared_ptr<const DeviceCharacteristicsMap> map_ WEX_GUARDED_BY(mapLock_);
    AssetCacheReset assetCacheReset_ WEX_GUARDED_BY(mapLock_);
};

// The manager of processes and tests without the built-in map: over a map
// held in memory that setMap() replaces (cached answers stay); counts its
// class lookups.
class InMemoryDeviceKnowledgeManager : public DeviceKnowledgeManager {
public:
    explicit InMemoryDeviceKnowledgeManager(DeviceCharacteristicsMap map = {}, LogLine log = {})
        : DeviceKnowledgeManager(std::move(map), std::move(log)) {}

    void setMap(DeviceCharacteristicsMap map) { receiveUpdatedMap(std::move(map)); }
    // How often mobileDeviceName() consulted the map.
    std::size_t mobileDeviceNameLookups() const;

    std::optional<MobileDeviceClassInfo> mobileDeviceName(const std::string& className) override;

private:
    mutable WexBase::UnfairLock countLock_;
    std::size_t mobileDeviceNameLookups_ WEX_GUARDED_BY(countLock_) = 0;
};

} // namespace WexFoundation
