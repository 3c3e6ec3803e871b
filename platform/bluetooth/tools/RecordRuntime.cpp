/*
 * Wires the Bluetooth recording services together and takes them down again in dependency order,
 * with the destructor and an explicit stop() sharing one teardown.
 */
#include "platform/bluetooth/tools/RecordRuntime.hpp"

namespace platform::bluetooth::le {

RecordRuntime::RecordRuntime(Options options)
    : bluez_(BluezObjectManager::connect()), central_(BluezCentral::create(bluez_)),
      notifications_(notify::NotifyCenter::openUserCenter()),
      directory_(std::make_unique<BluezPairedDeviceDirectory>(bluez_, notifications_)),
      recorder_(std::make_unique<ReplayRecorder>(*central_, directory_.get(), options.output,
                                                 platform::dispatch::Clock::boottime())) {}

RecordRuntime::~RecordRuntime() { stop(); }

void RecordRuntime::start() { central_->start({.acceptFindMy = true, .acceptOtherTypes = true}); }

void RecordRuntime::stop() {
    // central_ doubles as the flag for a finished teardown: it is reset below, so a second call
    // returns here.
    if (!central_) return;
    central_->stop();
    recorder_.reset();
    directory_.reset();
    notifications_.reset();
    central_.reset();
    bluez_.reset();
    threads_.stop();
}

} // namespace platform::bluetooth::le
