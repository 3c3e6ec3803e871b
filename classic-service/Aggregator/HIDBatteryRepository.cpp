/*
 * Lets the aggregator use a shared WCDovezHIDRepository through the HIDBatteryRepository
 * interface: over() wraps it in an adapter that forwards each call to it unchanged and keeps no
 * readings of its own.
 */
#include "classic-service/Aggregator/HIDBatteryRepository.hpp"

#include "classic-service/HID/WCDovezHIDRepository.hpp"

namespace ClassicPeerAgent {

namespace {

class RepositoryBatteries final : public HIDBatteryRepository {
public:
    explicit RepositoryBatteries(std::shared_ptr<WCDovezHIDRepository> repository) : repository_(std::move(repository)) {}

    void activate() override { repository_->activate(); }
    void refresh() override { repository_->refresh(); }
    void apply(WexClassic::BluetoothClassicDeviceData& record) override { repository_->apply(record); }
    std::optional<WCDovezHIDDeviceData> liveDeviceData(const WexClassic::BluetoothClassicDeviceData& record) override {
        return repository_->liveDeviceData(record);
    }
    void setDeviceDataChanged(std::function<void(const WCDovezHIDDeviceData&)> handler) override {
        // Assignment replaces the handler set before, so the last caller is the one told of
        // readings.
        repository_->deviceDataChanged = std::move(handler);
    }

private:
    // Shared ownership keeps the repository alive for as long as the adapter is held.
    const std::shared_ptr<WCDovezHIDRepository> repository_;
};

} // namespace

std::shared_ptr<HIDBatteryRepository> HIDBatteryRepository::over(std::shared_ptr<WCDovezHIDRepository> repository) {
    return std::make_shared<RepositoryBatteries>(std::move(repository));
}

} // namespace ClassicPeerAgent
