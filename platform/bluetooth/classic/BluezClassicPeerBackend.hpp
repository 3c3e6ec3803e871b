#pragma once

// The classic backend on BlueZ, over the one shared BluezObjectManager (no
// second client): its device table filtered to /org/bluez/hciN/dev_*, its
// events, and Connect, Disconnect, RemoveDevice and the Alias property sent
// without waiting for their replies.
//
// GUARANTEES (beyond ClassicPeerBackend's)
// - Only the owner of org.bluez is heard (the shared client checks senders).
// - Every call carries its own time-out (a connection may take longer than
//   sd-bus's 25 s default); nothing blocks the caller on the bus.
// - The system bus connection is made on first need, under a lock; without
//   one the backend has no peers, refuses requests, and tries again next call.
// - Observers run on the shared client's bus thread.
//
//   BluezClassicPeerBackend backend(bluez);
//   backend.connect("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF");

#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"

#include "platform/bluetooth/classic/LazyBluezClient.hpp"

#include <chrono>
#include <memory>

namespace sdbus {
class MethodCall;
}

namespace platform::bluetooth {
class BluezObjectManager;
}

namespace platform::bluetooth::classic {

struct BluezClassicPeerBackendOptions {
    // A page plus the profiles' set-up can outlast 30 s.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(40);
    std::chrono::milliseconds callTimeout = std::chrono::seconds(10);
};

class BluezClassicPeerBackend final : public ClassicPeerBackend {
public:
    // The shared client; made on first need when null (system bus).
    explicit BluezClassicPeerBackend(std::shared_ptr<BluezObjectManager> bluez = nullptr,
                                     BluezClassicPeerBackendOptions options = {});

    std::vector<BluezDevice> peers() override;
    WexBase::Cancellable observe(std::function<void(const ClassicPeerEvent&)> handler) override;
    bool connect(const std::string& path) override;
    bool disconnect(const std::string& path) override;
    bool remove(const std::string& path) override;
    bool setAlias(const std::string& path, const std::string& alias) override;

private:
    std::shared_ptr<BluezObjectManager> client();
    bool send(const std::string& path, const std::string& objectPath, const std::string& interface,
              const std::string& method, std::function<void(sdbus::MethodCall&)> fill,
              std::chrono::milliseconds timeout);

    BluezClassicPeerBackendOptions options_;
    LazyBluezClient bluez_;
};

// The process's classic backend (one BlueZ client, made on first need), for
// the defaults of the services above.
std::shared_ptr<ClassicPeerBackend> sharedClassicPeerBackend();

} // namespace platform::bluetooth::classic
