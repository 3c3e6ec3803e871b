#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Host/HostDeviceSFSymbol.hpp"
#include "WexFoundation/Knowledge/DeviceCharacteristicsDescriptor.hpp"
#include "WexFoundation/RemoteAssets/RemoteAssetProvider.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <type_traits>
#include <variant>
#include <vector>

namespace WexFoundation {

namespace {

constexpr std::string_view kHeadsetModelPrefix = "Device1,";

std::string headsetModelText(std::int64_t productID) { return fmt::format("{}{}", kHeadsetModelPrefix, productID); }

const platform::log::Logger& knowledgeLogger() {
    static const platform::log::Logger logger(BuildIdentity::identifier("WexCore.AssetManagement"),
                                              "DeviceKnowledgeManager");
    return logger;
}

// A cached entry, read under the cache lock and copied out.
template <class Map, class Key>
std::optional<typename Map::mapped_type> cachedEntry(DeviceKnowledgeCache& cache, Map DeviceKnowledgeCache::State::*table,
                                                     const Key& key) {
    return cache.withLock([&](DeviceKnowledgeCache::State& state) -> std::optional<typename Map::mapped_type> {
        const auto& entries = state.*table;
        const auto found = entries.find(key);
        if (found == entries.end()) return std::nullopt;
        return found->second;
    });
}

template <class Map, class Key, class Value>
void storeEntry(DeviceKnowledgeCache& cache, Map DeviceKnowledgeCache::State::*table, const Key& key, const Value& value) {
    cache.withLock([&](DeviceKnowledgeCache::State& state) { (state.*table).insert_or_assign(key, value); });
}

template <class Map>
const typename Map::mapped_type* entryOf(const Map& map, const typename Map::key_type& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::string_view kindWord(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::headset: return "headset";
    case DeviceKind::mobile: return "mobile";
    case DeviceKind::accessory: return "accessory";
    case DeviceKind::host:
    case DeviceKind::mac: return "mac";
    }
    return "mac";
}

std::string_view partWord(Battery::Position part) {
    switch (part) {
    case Battery::Position::main: return "main";
    case Battery::Position::chargingCase: return "case";
    case Battery::Position::leftBud: return "leftBud";
    case Battery::Position::rightBud: return "rightBud";
    }
    return "main";
}

} // namespace

WexBase::SharedInstance<DeviceKnowledgeManager>& DeviceKnowledgeManager::sharedInstance() {
    static WexBase::SharedInstance<DeviceKnowledgeManager> instance;
    return instance;
}

std::shared_ptr<DeviceKnowledgeManager::Provider> DeviceKnowledgeManager::provider() {
    static const std::shared_ptr<Provider> shared = Provider::make(deviceCharacteristicsDescriptor());
    return shared;
}

std::shared_ptr<DeviceKnowledgeManager> DeviceKnowledgeManager::make(std::shared_ptr<Provider> provider, LogLine log) {
    std::shared_ptr<DeviceKnowledgeManager> manager;
    try {
        manager = std::make_shared<DeviceKnowledgeManager>(provider->loadAsset(), std::move(log));
    } catch (const std::exception& error) {
        // The built-in map ships with the framework: one that does not load is a broken build.
        const auto* ours = dynamic_cast<const Error*>(&error);
        const std::string text = ours ? ours->errorDescription() : std::string(error.what());
        knowledgeLogger().fault("Failed to load local characteristics map: " + text);
        std::fprintf(stderr, "Failed to load local characteristics map: %s\n", text.c_str());
        std::abort();
    }
    std::weak_ptr<DeviceKnowledgeManager> weak = manager;
    manager->cancellables_.push_back(provider->assetUpdated().sink([weak](const DeviceCharacteristicsMap& map) {
        if (const auto self = weak.lock()) self->receiveUpdatedMap(map);
    }));
    manager->provider_ = std::move(provider);
    return manager;
}

void DeviceKnowledgeManager::activate() { (provider_ ? provider_ : provider())->activate(); }

void DeviceKnowledgeManager::setAssetCacheReset(AssetCacheReset reset) {
    WexBase::UnfairLockGuard guard(mapLock_);
    assetCacheReset_ = std::move(reset);
}

void DeviceKnowledgeManager::clearCachesAndRedownload(std::function<void(bool)> completion) {
    log(platform::log::Level::debug, "clearCachesAndRedownload(completion:)");
    AssetCacheReset reset;
    {
        WexBase::UnfairLockGuard guard(mapLock_);
        reset = assetCacheReset_;
    }
    const auto answer = [completion](bool moved) {
        if (completion) platform::dispatch::mainQueue().async([completion, moved] { completion(moved); });
    };
    if (!reset) {
        log(platform::log::Level::error, "No asset cache to reset in this process");
        answer(false);
        return;
    }
    reset(answer);
}

DeviceKnowledgeManager::DeviceKnowledgeManager(DeviceCharacteristicsMap map, LogLine log)
    : log_(std::move(log)), map_(std::make_shared<const DeviceCharacteristicsMap>(std::move(map))) {}

void DeviceKnowledgeManager::log(platform::log::Level level, const std::string& line) const {
    if (log_) {
        log_(level, line);
    } else {
        knowledgeLogger().log(level, line);
    }
}

std::shared_ptr<const DeviceCharacteristicsMap> DeviceKnowledgeManager::map() const {
    WexBase::UnfairLockGuard guard(mapLock_);
    return map_;
}

void DeviceKnowledgeManager::receiveUpdatedMap(DeviceCharacteristicsMap map) {
    log(platform::log::Level::debug, fmt::format("Received updated map from asset provider with version {}", map.version));
    auto inUse = std::make_shared<const DeviceCharacteristicsMap>(std::move(map));
    WexBase::UnfairLockGuard guard(mapLock_);
    map_ = std::move(inUse);
}

std::string DeviceKnowledgeManager::effectiveModel(const std::string& model) {
    if (auto cached = cachedEntry(cache_, &DeviceKnowledgeCache::State::effectiveModels, model)) return std::move(*cached);
    std::string answer = model;
    if (model.starts_with(kHeadsetModelPrefix)) {
        const auto current = map();
        if (const auto* alias = entryOf(current->models, model)) answer = *alias;
    }
    storeEntry(cache_, &DeviceKnowledgeCache::State::effectiveModels, model, answer);
    return answer;
}

std::optional<HeadsetProperties> DeviceKnowledgeManager::headsetProperties(std::int64_t productID) {
    if (const auto shared = sharedHeadsetProperties(productID)) return *shared;
    return std::nullopt;
}

std::shared_ptr<const HeadsetProperties> DeviceKnowledgeManager::sharedHeadsetProperties(std::int64_t productID) {
    if (auto cached = cachedEntry(cache_, &DeviceKnowledgeCache::State::headsetProperties, productID)) return *cached;
    const auto current = map();
    const auto cache = [&](const HeadsetProperties& record) {
        auto shared = std::make_shared<const HeadsetProperties>(record);
        storeEntry(cache_, &DeviceKnowledgeCache::State::headsetProperties, productID, shared);
        return shared;
    };
    // std::map walks its keys in order, so every process picks the same record.
    for (const auto& [key, record] : current->headsets) {
        if (record.productID == productID || record.rightBudProductID == productID) return cache(record);
    }
    const std::string model = headsetModelText(productID);
    if (const auto* record = entryOf(current->headsets, model)) return cache(*record);
    // Found through the alias table: the alias is cached, the record is not.
    if (const auto* record = entryOf(current->headsets, effectiveModel(model)))
        return std::make_shared<const HeadsetProperties>(*record);
    return nullptr;
}

std::optional<HeadsetProperties> DeviceKnowledgeManager::headsetProperties(const std::string& model) {
    const std::string effective = effectiveModel(model);
    const auto current = map();
    if (const auto* record = entryOf(current->headsets, effective)) return *record;
    return std::nullopt;
}

std::optional<ChargingCaseProperties> DeviceKnowledgeManager::chargingCaseProperties(std::int64_t productID) {
    const auto current = map();
    if (const auto* record = entryOf(current->chargingCases, std::to_string(productID))) return *record;
    return std::nullopt;
}

std::optional<ChargingCaseProperties> DeviceKnowledgeManager::chargingCasePropertiesForHeadset(std::int64_t productID) {
    const auto headset = headsetProperties(productID);
    if (!headset || !headset->chargingCaseProductID) return std::nullopt;
    return chargingCaseProperties(*headset->chargingCaseProductID);
}

std::optional<AccessoryDeviceInfo> DeviceKnowledgeManager::accessoryDeviceInfo(const std::string& model) {
    if (auto cached = cachedEntry(cache_, &DeviceKnowledgeCache::State::accessoryDeviceInfo, model)) return cached;
    const auto current = map();
    if (!current->accessories) return std::nullopt;
    const auto* record = entryOf(*current->accessories, model);
    if (!record) return std::nullopt;
    storeEntry(cache_, &DeviceKnowledgeCache::State::accessoryDeviceInfo, model, *record);
    return *record;
}

std::optional<std::string> DeviceKnowledgeManager::mobileDeviceIndustrialDesign(const std::string& model) {
    if (auto cached = cachedEntry(cache_, &DeviceKnowledgeCache::State::mobileDeviceIDs, model)) return cached;
    const auto current = map();
    const std::string normalised = MobileDeviceIDMap::normalisedModel(model);
    // Model entries win over prefix entries wherever they stand.
    for (const auto type : {MapType::model, MapType::prefix}) {
        for (const auto& entry : current->mobileDeviceIdV2) {
            if (entry.type == type && deviceIDMapMatches(type, entry.value, normalised)) {
                storeEntry(cache_, &DeviceKnowledgeCache::State::mobileDeviceIDs, model, entry.id);
                return entry.id;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> DeviceKnowledgeManager::macDeviceIndustrialDesign(const std::string& model) {
    if (auto cached = cachedEntry(cache_, &DeviceKnowledgeCache::State::macDeviceIDs, model)) return cached;
    const auto current = map();
    if (!current->macDeviceIdV2) return std::nullopt;
    for (const auto& entry : *current->macDeviceIdV2) {
        if (deviceIDMapMatches(entry.type, entry.value, model)) {
            storeEntry(cache_, &DeviceKnowledgeCache::State::macDeviceIDs, model, entry.id);
            return entry.id;
        }
    }
    return std::nullopt;
}

std::optional<MobileDeviceClassInfo> DeviceKnowledgeManager::mobileDeviceName(const std::string& className) {
    const auto current = map();
    // The line names the table as earlier maps did ("mobileDeviceNameByClass").
    if (!current->mobileDeviceClasses) {
        log(platform::log::Level::fault,
            fmt::format("DeviceCharacteristics map version {} is missing mobileDeviceNameByClass!", current->version));
        return std::nullopt;
    }
    if (const auto* info = entryOf(*current->mobileDeviceClasses, className)) return *info;
    log(platform::log::Level::error, fmt::format("MobileDevice class \"{}\" is not mapped in DeviceCharacteristics version {}",
                                                 className, current->version));
    return std::nullopt;
}

bool DeviceKnowledgeManager::isDovezTVModel(const std::string& model) {
    const auto current = map();
    for (const auto& tv : current->dovezTVModels) {
        if (tv == model) return true;
    }
    return false;
}

bool DeviceKnowledgeManager::isBatterylessMacModel(const std::string& model) { return Device::isBatterylessMacModel(model); }

std::optional<std::pair<std::string, BatteryAlertCapability>> DeviceKnowledgeManager::batteryAlertCapability(
    DeviceKind kind, const std::optional<std::string>& model, std::optional<std::int64_t> productID,
    std::optional<Battery::Position> part, bool partStrict) {
    const std::string word(kindWord(kind));
    const std::string modelPiece = model ? "-" + *model : std::string();
    const std::string partPiece = part ? "-" + std::string(partWord(*part)) : std::string();

    std::vector<std::string> candidates;
    if (productID) {
        const std::string productPiece = "-" + headsetModelText(*productID);
        candidates.push_back(word + productPiece + partPiece);
        candidates.push_back(word + productPiece);
    }
    candidates.push_back(word + modelPiece + partPiece);
    candidates.push_back(word + modelPiece);
    candidates.push_back(word + "-?" + partPiece);
    if (!partStrict) candidates.push_back(word + "-?");

    const auto current = map();
    if (current->batteryAlertCapabilities) {
        for (const auto& key : candidates) {
            if (const auto* capability = entryOf(*current->batteryAlertCapabilities, key)) {
                return std::pair(key, *capability);
            }
        }
    }
    log(platform::log::Level::info,
        fmt::format("Couldn't find battery alert capabilities for {} - {} - {}", word, model.value_or("?"),
                    part ? std::string(partWord(*part)) : std::string("?")));
    return std::nullopt;
}

std::optional<std::string> DeviceKnowledgeManager::systemImageName(
    const std::optional<DeviceSFSymbolSelector>& selector, Battery::Position position,
    const std::optional<DeviceCustomSFSymbolConfiguration>& configuration) {
    if (configuration) {
        if (const auto custom = (*configuration)[DeviceIconPart(position)]; custom && custom->isSupported()) {
            return custom->id;
        }
    }
    if (!selector) return std::nullopt;

    if (const auto* mac = std::get_if<DeviceSFSymbolSelector::Mac>(&selector->value()); mac && mac->isThisMac) {
        if (const auto& name = HostDeviceSFSymbol::shared().systemImageName()) return name;
    }

    return std::visit(
        [&](const auto& device) -> std::optional<std::string> {
            using Case = std::decay_t<decltype(device)>;
            if constexpr (std::is_same_v<Case, DeviceSFSymbolSelector::Accessory>) {
                const auto info = accessoryDeviceInfo(device.model);
                if (!info || !info->sfSymbol) return std::nullopt;
                return info->sfSymbol->supportedName();
            } else if constexpr (std::is_same_v<Case, DeviceSFSymbolSelector::Mac>) {
                const auto design = macDeviceIndustrialDesign(device.model);
                if (!design) return std::nullopt;
                const auto current = map();
                const auto* symbol = entryOf(current->macSFSymbols, *design);
                return symbol ? symbol->supportedName() : std::nullopt;
            } else if constexpr (std::is_same_v<Case, DeviceSFSymbolSelector::Mobile>) {
                const auto design = mobileDeviceIndustrialDesign(device.model);
                const auto current = map();
                const DeviceSFSymbol* symbol = design ? entryOf(current->mobileDeviceSFSymbols, *design) : nullptr;
                if (!symbol && device.mobileDeviceClass) {
                    symbol = entryOf(current->mobileDeviceSFSymbols, "class_" + device.mobileDeviceClass->rawValue());
                }
                return symbol ? symbol->supportedName() : std::nullopt;
            } else {
                if (!device.properties) return std::nullopt;
                return device.properties->systemImageName(position);
            }
        },
        selector->value());
}

std::size_t InMemoryDeviceKnowledgeManager::mobileDeviceNameLookups() const {
    WexBase::UnfairLockGuard guard(countLock_);
    return mobileDeviceNameLookups_;
}

std::optional<MobileDeviceClassInfo> InMemoryDeviceKnowledgeManager::mobileDeviceName(const std::string& className) {
    {
        WexBase::UnfairLockGuard guard(countLock_);
        ++mobileDeviceNameLookups_;
    }
    return DeviceKnowledgeManager::mobileDeviceName(className);
}

std::optional<HeadsetProperties> DeviceKnowledgeManager::catalogueEntry(DeviceKind kind,
                                                                        const std::optional<DeviceVendor>& vendor,
                                                                        const std::string& model,
                                                                        std::optional<std::int64_t> productId) {
    if (kind != DeviceKind::headset) return std::nullopt;
    if (vendor && !vendor->isDovez()) return std::nullopt;
    if (model.starts_with(Device::thirdPartyDeviceModelPrefix)) return std::nullopt;
    if (!productId) return std::nullopt;
    return headsetProperties(*productId);
}

std::optional<HeadsetProperties> DeviceKnowledgeManager::headsetProperties(const Device& device) {
    return catalogueEntry(device.kind, device.classicVendor, device.model, device.productId);
}

bool DeviceKnowledgeManager::isDovezTV(const Device& device) { return isDovezTVModel(device.model); }

bool DeviceKnowledgeManager::isZorPodsLike(const Device& device) {
    const auto entry = headsetProperties(device);
    return entry && entry->hasChargingCase;
}

std::set<DeviceIconPart> DeviceKnowledgeManager::iconPickerParts(const Device& device) {
    const auto entry = headsetProperties(device);
    return entry ? entry->iconPickerParts() : std::set<DeviceIconPart>{DeviceIconPart::main};
}

bool DeviceKnowledgeManager::isStandaloneSmartChargingCaseRepresentation(const Device& device) {
    if (!device.hasStandaloneSmartChargingCaseShape()) return false;
    const auto entry = headsetProperties(*device.productId);
    return entry && entry->chargingCaseProductID;
}

namespace {

// Builds classes through one manager, remembering the raw values whose
// parents are being built so that a cycle in the map ends.
struct MobileDeviceClassBuilder {
    DeviceKnowledgeManager& manager;
    std::vector<std::string> building;

    MobileDeviceClass build(const std::string& rawValue) {
        auto& cache = manager.cache();
        const auto memo = cache.withLock([&](DeviceKnowledgeCache::State& state) -> std::optional<MobileDeviceClass> {
            const auto found = state.mobileDeviceClasses.find(rawValue);
            if (found == state.mobileDeviceClasses.end()) return std::nullopt;
            return found->second;
        });
        if (memo) return *memo;

        // Met again while its own parents are built: the facts without parents, not memoised.
        const bool isRepeat = std::find(building.begin(), building.end(), rawValue) != building.end();

        std::string marketingName;
        bool supportsCompanion = false;
        bool isCompanion = false;
        std::vector<std::string> parents;
        if (const auto info = manager.mobileDeviceName(rawValue)) {
            marketingName = info->marketingName;
            supportsCompanion = info->supportsCompanion;
            isCompanion = info->isCompanion;
            if (isCompanion) parents.assign(info->companionParentClasses.begin(), info->companionParentClasses.end());
        } else {
            const auto fallback = MobileDeviceClass::builtIn(rawValue);
            marketingName = fallback.marketingName();
            supportsCompanion = fallback.supportsCompanion();
            isCompanion = fallback.isCompanion();
            for (const auto& parent : fallback.companionParentClasses()) parents.push_back(parent.rawValue());
        }
        std::vector<MobileDeviceClass> parentClasses;
        if (!isRepeat) {
            building.push_back(rawValue);
            for (const auto& parent : parents) {
                if (parent != rawValue) parentClasses.push_back(build(parent));
            }
            building.pop_back();
        }
        auto made = MobileDeviceClass::withFacts(rawValue, std::move(marketingName), supportsCompanion, isCompanion,
                                                 std::move(parentClasses));
        if (isRepeat) return made;

        cache.withLock([&](DeviceKnowledgeCache::State& state) { state.mobileDeviceClasses.insert_or_assign(rawValue, made); });
        return made;
    }
};

} // namespace

void DeviceKnowledgeManager::catalogueMobileDeviceClasses() {
    // Classes named or decoded anywhere in the process take their facts from
    // the installed manager (a value record cannot be handed one: the coded
    // form is the raw value alone).
    MobileDeviceClass::setCatalogue([](std::string_view rawValue) {
        const auto knowledge = sharedInstance().installed();
        return knowledge ? knowledge->mobileDeviceClass(rawValue) : MobileDeviceClass::builtIn(rawValue);
    });
}

MobileDeviceClass DeviceKnowledgeManager::mobileDeviceClass(std::string_view rawValue) {
    MobileDeviceClassBuilder builder{*this, {}};
    return builder.build(std::string(rawValue));
}

} // namespace WexFoundation
