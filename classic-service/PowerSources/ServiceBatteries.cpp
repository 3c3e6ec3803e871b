/*
 * Ties the HID integration manager and the power source monitor to one start, the manager first;
 * stop() ends only the monitor.
 */
#include "classic-service/PowerSources/ServiceBatteries.hpp"

#include <stdexcept>

namespace ClassicPeerAgent {

namespace {

// Called while manager_ is initialised, so a null manager throws before the monitor is built.
std::shared_ptr<HIDDeviceIntegrationManager> required(std::shared_ptr<HIDDeviceIntegrationManager> manager) {
    if (!manager) throw std::invalid_argument("ServiceBatteries needs its HID integration manager");
    return manager;
}

} // namespace

ServiceBatteries::ServiceBatteries(Options options)
    : manager_(required(std::move(options.manager))),
      monitor_(std::move(options.sources), std::move(options.center), std::move(options.monitor)) {}

void ServiceBatteries::start() {
    manager_->activate();
    monitor_.start();
}

void ServiceBatteries::stop() { monitor_.stop(); }

} // namespace ClassicPeerAgent
