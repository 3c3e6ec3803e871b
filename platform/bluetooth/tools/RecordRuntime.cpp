#include "platform/bluetooth/tools/RecordRuntime.hpp"

#include "platform/notify/NotifyCenter.hpp"

namespace platform::bluetooth::le {

RecordRuntime::RecordRuntime(Options options)
    : bluez_(BluezObjectManager::connect()), central_(BluezCentral::create(bluez_)),
      directory_(std::make_unique<BluezPairedDeviceDirectory>(bluez_, platform::notify::NotifyCenter::openUserCenter())),
      recorder_(std::make_unique<ReplayRecorder>(*central_, directory_.get(), options.output,
                                                 platform::dispatch::Clock::boottime())) {}

RecordRuntime::~RecordRuntime() { stop(); }

void RecordRuntime::start() { central_->start({.acceptFindMy = true, .acceptOtherTypes = true}); }

void RecordRuntime::stop() {
    if (!central_) return;
    central_->stop();
    recorder_.reset();
    directory_.reset();
    central_.reset();
    bluez_.reset();
}

} // namespace platform::bluetooth::le
