#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace platform::bluetooth::classic {

namespace {

constexpr const char* kDevice = "org.bluez.Device1";

const platform::log::Logger& backendLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezClassicPeerBackend");
    return log;
}

std::string shortAddress(const BluezDevice& device) { return device.address ? device.address->shortened() : "…"; }

} // namespace

std::shared_ptr<ClassicPeerBackend> sharedClassicPeerBackend() {
    static const auto backend = std::make_shared<BluezClassicPeerBackend>();
    return backend;
}

BluezClassicPeerBackend::BluezClassicPeerBackend(std::shared_ptr<BluezObjectManager> bluez,
                                                 BluezClassicPeerBackendOptions options)
    : options_(options), bluez_(std::move(bluez)) {}

std::shared_ptr<BluezObjectManager> BluezClassicPeerBackend::client() { return bluez_.get(); }

std::vector<BluezDevice> BluezClassicPeerBackend::peers() {
    std::vector<BluezDevice> result;
    const auto bluez = client();
    if (!bluez) return result;
    for (auto& device : bluez->devices()) {
        if (isDevicePath(device.path)) result.push_back(std::move(device));
    }
    return result;
}

WexBase::Cancellable BluezClassicPeerBackend::observe(std::function<void(const ClassicPeerEvent&)> handler) {
    const auto bluez = client();
    if (!bluez) return {};
    // Weak: the handler lives in the client's own observer list.
    return bluez->observe([handler = std::move(handler), weak = std::weak_ptr<BluezObjectManager>(bluez)](
                              const BluezEvent& event) {
        using Kind = BluezEvent::Kind;
        if (event.kind == Kind::serviceChanged) {
            handler(ClassicPeerEvent{});
            // The returning stack's peers are new to observers, whether they
            // were in the table it loaded with or added just after it.
            const auto client = event.reappeared ? weak.lock() : nullptr;
            if (!client) return;
            for (auto& device : client->devices()) {
                if (isDevicePath(device.path))
                    handler(ClassicPeerEvent{.kind = ClassicPeerEvent::Kind::added, .peer = std::move(device)});
            }
            return;
        }
        if (!event.device || !isDevicePath(event.device->path)) return;
        ClassicPeerEvent translated{.peer = *event.device, .changes = event.changes};
        switch (event.kind) {
        case Kind::deviceAdded: translated.kind = ClassicPeerEvent::Kind::added; break;
        case Kind::deviceChanged: translated.kind = ClassicPeerEvent::Kind::changed; break;
        case Kind::deviceRemoved: translated.kind = ClassicPeerEvent::Kind::removed; break;
        default: return;
        }
        handler(translated);
    });
}

bool BluezClassicPeerBackend::send(const std::string& path, const std::string& objectPath, const std::string& interface,
                                   const std::string& method, std::function<void(sdbus::MethodCall&)> fill,
                                   std::chrono::milliseconds timeout) {
    const auto bluez = client();
    if (!bluez || !isDevicePath(path)) return false;
    const auto device = bluez->device(path);
    if (!device) return false;
    bluez->callWithReply(
        objectPath, interface, method, std::move(fill),
        [method, address = shortAddress(*device)](sdbus::MethodReply*, const CallOutcome& outcome) {
            if (outcome) backendLog().error(method + " for " + address + " failed: " + outcome->name);
        },
        timeout);
    return true;
}

bool BluezClassicPeerBackend::connect(const std::string& path) {
    return send(path, path, kDevice, "Connect", nullptr, options_.connectTimeout);
}

bool BluezClassicPeerBackend::disconnect(const std::string& path) {
    return send(path, path, kDevice, "Disconnect", nullptr, options_.callTimeout);
}

bool BluezClassicPeerBackend::remove(const std::string& path) {
    // The adapter is the device path's parent.
    const auto adapter = path.substr(0, path.rfind('/'));
    return send(path, adapter, "org.bluez.Adapter1", "RemoveDevice",
                [path](sdbus::MethodCall& call) { call << sdbus::ObjectPath(path); }, options_.callTimeout);
}

bool BluezClassicPeerBackend::setAlias(const std::string& path, const std::string& alias) {
    return send(path, path, "org.freedesktop.DBus.Properties", "Set",
                [alias](sdbus::MethodCall& call) {
                    call << std::string(kDevice) << std::string("Alias") << sdbus::Variant(alias);
                },
                options_.callTimeout);
}

} // namespace platform::bluetooth::classic
