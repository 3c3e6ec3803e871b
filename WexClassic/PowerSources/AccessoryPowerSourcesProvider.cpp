#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"

#include "WexClassic/Subsystem.hpp"

namespace WexClassic {

AccessoryPowerSourcesProvider::AccessoryPowerSourcesProvider(std::shared_ptr<platform::power::AccessoryPowerSources> sources,
                                                             platform::dispatch::DispatchQueue queue)
    : logger_(classicServerLog().prefixed("AccessoryPowerSourcesProvider")),
      sources_(std::move(sources)),
      queue_(std::move(queue)) {}

void AccessoryPowerSourcesProvider::activate() {
    logger_.log("Activate");
    // In place on the queue itself, where waiting for it could never end.
    if (queue_.isCurrent()) return refresh();
    queue_.sync([this] { refresh(); });
}

void AccessoryPowerSourcesProvider::refresh() {
    auto list = fetchAccessoryPowerSourcesData();
    if (!list) return; // the last list stands
    logger_.log("Fetched data for " + std::to_string(list->size()) + " power source(s)");
    store(std::move(*list));
}

std::optional<std::vector<AccessoryPowerSourceData>> AccessoryPowerSourcesProvider::fetchAccessoryPowerSourcesData() {
    const auto descriptions = sources_->read();
    if (!descriptions) {
        logger_.errorLog("Reading the accessory power sources failed; keeping the last list");
        return std::nullopt;
    }
    std::vector<AccessoryPowerSourceData> list;
    for (const auto& description : *descriptions) {
        if (auto record = AccessoryPowerSourceData::fromDescription(description)) {
            list.push_back(std::move(*record));
        } else {
            logger_.errorLog("Failed to construct power source data from IOPS data: <redacted>");
        }
    }
    return list;
}

void AccessoryPowerSourcesProvider::store(std::vector<AccessoryPowerSourceData> list) {
    // Subscribers get the new list before the property reads it.
    subject_.send(list);
    current_.setValue(std::move(list));
}

WexBase::Cancellable AccessoryPowerSourcesProvider::sinkCurrentAccessoryData(
    std::function<void(const std::vector<AccessoryPowerSourceData>&)> receive) {
    receive(current_.value());
    return subject_.sink(std::move(receive));
}

} // namespace WexClassic
