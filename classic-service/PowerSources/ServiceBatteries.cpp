#include "classic-service/PowerSources/ServiceBatteries.hpp"

namespace ClassicPeerAgent {

ServiceBatteries::ServiceBatteries() : ServiceBatteries(Options{}) {}

ServiceBatteries::ServiceBatteries(Options options)
    : manager_(options.manager ? std::move(options.manager) : HIDDeviceIntegrationManager::create()),
      monitor_(options.sources ? std::move(options.sources)
                               : std::make_shared<platform::power::SystemAccessoryPowerSources>(),
               std::move(options.monitor)) {}

void ServiceBatteries::start() {
    manager_->activate();
    monitor_.start();
}

void ServiceBatteries::stop() { monitor_.stop(); }

} // namespace ClassicPeerAgent
