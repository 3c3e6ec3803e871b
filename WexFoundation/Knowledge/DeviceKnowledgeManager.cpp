#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <fmt/format.h>

namespace WexFoundation {

namespace {

constexpr std::string_view deviceModelPrefix = "Device1,";

} // namespace

WexBase::SharedInstance<DeviceKnowledgeManager>& DeviceKnowledgeManager::sharedInstance() {
    static auto* const instance = new WexBase::SharedInstance<DeviceKnowledgeManager>(
        [] { return std::make_shared<InMemoryDeviceKnowledgeManager>(); });
    return *instance;
}

InMemoryDeviceKnowledgeManager::InMemoryDeviceKnowledgeManager(DeviceCharacteristicsTables tables, LogLine log)
    : log_(std::move(log)), tables_(std::make_shared<const DeviceCharacteristicsTables>(std::move(tables))) {
    if (!log_) {
        log_ = [](LogLevel, const std::string& line) {
            static const DiskLog diskLog(BuildIdentity::identifier("WexFoundation"), "DeviceKnowledgeManager");
            diskLog.errorLog(line);
        };
    }
}

void InMemoryDeviceKnowledgeManager::setTables(DeviceCharacteristicsTables tables) {
    auto inForce = std::make_shared<const DeviceCharacteristicsTables>(std::move(tables));
    WexBase::UnfairLockGuard guard(lock_);
    tables_ = std::move(inForce);
}

std::size_t InMemoryDeviceKnowledgeManager::mobileDeviceNameLookups() const {
    WexBase::UnfairLockGuard guard(lock_);
    return mobileDeviceNameLookups_;
}

std::shared_ptr<const DeviceCharacteristicsTables> InMemoryDeviceKnowledgeManager::tablesInForce() const {
    WexBase::UnfairLockGuard guard(lock_);
    return tables_;
}

std::optional<HeadsetProperties> InMemoryDeviceKnowledgeManager::headsetProperties(std::int64_t productID) {
    using Memo = std::optional<std::optional<HeadsetProperties>>;
    const Memo memo = cache().withLock([&](DeviceKnowledgeCache::State& state) -> Memo {
        const auto found = state.headsetProperties.find(productID);
        return found == state.headsetProperties.end() ? Memo() : Memo(found->second);
    });
    if (memo) return *memo;

    const auto tables = tablesInForce();
    const auto entry = tables->headsets.find(productID);
    std::optional<HeadsetProperties> answer;
    if (entry != tables->headsets.end()) answer = entry->second;
    cache().withLock([&](DeviceKnowledgeCache::State& state) { state.headsetProperties.insert_or_assign(productID, answer); });
    return answer;
}

std::optional<ChargingCaseProperties> InMemoryDeviceKnowledgeManager::chargingCaseProperties(std::int64_t productID) {
    const auto tables = tablesInForce();
    const auto entry = tables->chargingCases.find(productID);
    if (entry == tables->chargingCases.end()) return std::nullopt;
    return entry->second;
}

std::string InMemoryDeviceKnowledgeManager::effectiveModel(const std::string& model) {
    if (!model.starts_with(deviceModelPrefix)) return model;
    const auto memo = cache().withLock([&](DeviceKnowledgeCache::State& state) -> std::optional<std::string> {
        const auto found = state.effectiveModels.find(model);
        return found == state.effectiveModels.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    if (memo) return *memo;

    const auto tables = tablesInForce();
    const auto entry = tables->models.find(model);
    const std::string answer = entry == tables->models.end() ? model : entry->second;
    cache().withLock([&](DeviceKnowledgeCache::State& state) { state.effectiveModels.insert_or_assign(model, answer); });
    return answer;
}

std::optional<MobileDeviceClassInfo> InMemoryDeviceKnowledgeManager::mobileDeviceName(const std::string& classRawValue) {
    std::shared_ptr<const DeviceCharacteristicsTables> tables;
    {
        WexBase::UnfairLockGuard guard(lock_);
        ++mobileDeviceNameLookups_;
        tables = tables_;
    }
    if (!tables->mobileDeviceClasses) {
        log_(LogLevel::fault, fmt::format("DeviceCharacteristics map version {} is missing mobileDeviceNameByClass!",
                                          tables->version));
        return std::nullopt;
    }
    const auto entry = tables->mobileDeviceClasses->find(classRawValue);
    if (entry == tables->mobileDeviceClasses->end()) {
        log_(LogLevel::error, fmt::format("MobileDevice class {} is not mapped in DeviceCharacteristics version {}",
                                          classRawValue, tables->version));
        return std::nullopt;
    }
    return entry->second;
}

std::optional<std::string> InMemoryDeviceKnowledgeManager::mobileDeviceIndustrialDesign(const std::string& model) {
    const auto memo = cache().withLock([&](DeviceKnowledgeCache::State& state) -> std::optional<std::string> {
        const auto found = state.mobileDeviceIndustrialDesigns.find(model);
        return found == state.mobileDeviceIndustrialDesigns.end() ? std::nullopt
                                                                   : std::optional<std::string>(found->second);
    });
    if (memo) return memo;

    // Model entries win over prefix entries wherever they stand.
    const auto tables = tablesInForce();
    std::optional<std::string> design;
    for (const auto type : {MobileDeviceIDMap::MapType::model, MobileDeviceIDMap::MapType::prefix}) {
        for (const auto& entry : tables->mobileDeviceIDs) {
            if (entry.type == type && entry.matches(model)) {
                design = entry.id;
                break;
            }
        }
        if (design) break;
    }
    if (design) {
        cache().withLock([&](DeviceKnowledgeCache::State& state) {
            state.mobileDeviceIndustrialDesigns.insert_or_assign(model, *design);
        });
    }
    return design;
}

} // namespace WexFoundation
