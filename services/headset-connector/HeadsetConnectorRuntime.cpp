/*
 * Assembles the headset connection process and takes it apart again. The constructor chains the
 * parts: the BlueZ client feeds the environment, the environment the service, and the service
 * object the server that receives requests. stop() cuts off requests first, then ends the runs,
 * then releases what they used. The service also reaches back to the server through a callback, so
 * the order matters both when building and when stopping.
 */
#include "services/headset-connector/HeadsetConnectorRuntime.hpp"

#include "services/headset-connector/BluezHeadsetBluetooth.hpp"

#include "audio/AudioObjectPool.hpp"

#include "platform/audio/BluezAudioPluginTransport.hpp"
#include "platform/audio/PairedDeviceModels.hpp"
#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"

#include <chrono>
#include <cstdio>

namespace HeadsetConnector {

namespace {

// The Bluetooth models of the sound server's devices, from BlueZ's paired
// devices; without the user's notify center the look-up logs why and answers nothing.
platform::audio::BluetoothModelLookup pairedDeviceModels() {
    std::shared_ptr<platform::notify::NotifyCenter> notifications;
    try {
        notifications = platform::notify::NotifyCenter::openUserCenter();
    } catch (const std::exception&) {
    }
    return platform::audio::bluezPairedDeviceModels(std::move(notifications));
}

// bluez may be null here and is passed on as it is; BluezHeadsetBluetooth has an answer for that
// case.
HeadsetConnectorEnvironment makeEnvironment(const std::shared_ptr<platform::bluetooth::BluezObjectManager>& bluez) {
    // One audio object system is shared by the plug-in transport and the object pool.
    auto audio = platform::audio::PulseAudioObjectSystem::make({.bluetoothModel = pairedDeviceModels()});
    auto transport = std::make_shared<platform::audio::BluezAudioPluginTransport>(
        platform::audio::BluezAudioPluginTransport::Options{.bluez = [bluez] { return bluez; }, .audio = audio});
    return {.bluetooth = std::make_shared<BluezHeadsetBluetooth>(bluez),
            .arbiter = platform::audio::RoutingArbiter::makeSystem(),
            .defaults = nullptr,
            .audioHAL = WexAudio::BTAudioHALClient::make({.transport = transport}),
            .ca = std::make_shared<WexAudio::CoreAudioHub>(WexAudio::CoreAudioHub::Options{
                .pool = WexAudio::AudioObjectPool::make(audio)})};
}

} // namespace

HeadsetConnectorRuntime::HeadsetConnectorRuntime(platform::xpc::XPCServiceInstances::Assignment assignment,
                                                 Options options)
    : bluez_(platform::bluetooth::BluezObjectManager::connectIfAvailable()), environment_(makeEnvironment(bluez_)),
      delegate_(std::make_shared<HeadsetConnectorServiceDelegate>(options.exit)) {
    // The callback reads server_ only when it is called, as the server is made after the service;
    // requests arrive through that server, so it exists by then.
    service_ = HeadsetConnectorService::makeAwaited({.environment = environment_,
                                              .currentClient = [this]() -> std::shared_ptr<WexAudio::HeadsetConnectorClientProtocol> {
                                                  // An instance has one client at most.
                                                  const auto clients = server_->clients();
                                                  if (clients.empty()) return nullptr;
                                                  return std::make_shared<WexAudio::HeadsetConnectorClientProxy>(clients.front());
                                              },
                                              .exit = options.exit,
                                              .stop = runs_.get_token()});
    server_ = std::make_unique<platform::xpc::XPCServer>(
        platform::xpc::BusServiceAddress::xpcService(WexFoundation::kHeadsetConnectorServiceName()),
        WexAudio::makeHeadsetConnectorServiceObject(service_.object), delegate_,
        platform::xpc::XPCServer::Options{.queue = platform::dispatch::mainQueue(), .instance = std::move(assignment)});
    // Captures the delegate and not the runtime, so the handler touches no runtime member.
    server_->setInvalidationHandler([delegate = delegate_] { delegate->serverInvalidated(); });
}

// After an explicit stop() this call returns at once, because server_ is already empty.
HeadsetConnectorRuntime::~HeadsetConnectorRuntime() { (void)stop(); }

void HeadsetConnectorRuntime::start() { server_->resume(); }

bool HeadsetConnectorRuntime::stop() {
    if (!server_) return true;
    // The server goes first: a run whose wait the stop ends replies to no one.
    platform::dispatch::waitOnMain([this] { server_->invalidate(); });
    // Ends the waits that watch the token handed to the service; without it a run could go on
    // through its own time-outs and use up the bound below.
    runs_.request_stop();
    // An empty block used as a barrier: the call returns once the blocks queued before it have
    // run, so none of them meets server_ after its reset.
    platform::dispatch::waitOnMain([] {});
    server_.reset();
    // The runs' waits have ended; each hands its end to the main queue and lets go.
    const bool ended = service_.releaseAndWait(std::chrono::seconds(10));
    if (!ended) std::fputs("A headset connection run still held the service 10 s after its end was asked for\n", stderr);
    delegate_.reset();
    // Closed only after the wait, so a run that ends within the bound keeps its client to the end.
    if (bluez_) bluez_->close();
    // A run that still holds the service may still use the process's queues.
    if (ended) threads_.stop();
    return ended;
}

} // namespace HeadsetConnector
