#include "WexClassic/TestSupport/FakeClassicPeerAgent.hpp"

#include <optional>
#include <utility>

namespace WexClassic {

namespace {

class FakePairingSession final : public BluetoothPairingProtocol {
public:
    FakePairingSession(FakeClassicPeerAgent::Script script, std::function<void(const BluetoothClassicDeviceData&)> paired,
                       std::function<void(bool)> answered)
        : script_(std::move(script)), paired_(std::move(paired)), answered_(std::move(answered)) {}

    void activateWith(std::shared_ptr<BluetoothPairingDelegateProtocol> delegate, bool) override {
        for (const auto& device : script_.devices) {
            delegate->bluetoothPairingFoundBLEDeviceNotReadyToPair(device);
            delegate->bluetoothPairingFoundPairableDevice(device);
        }
        delegate_ = std::move(delegate);
    }
    void pairDeviceWith(const WCBluetoothAddress& address) override {
        if (!delegate_ || !valid_) return;
        for (const auto& device : script_.devices) {
            if (device.address != address.dataRepresentation()) continue;
            delegate_->bluetoothPairingStartedFor(device);
            const auto value = script_.confirmations.find(address.stringRepresentation());
            if (value != script_.confirmations.end()) {
                awaitingAnswer_ = device;
                delegate_->bluetoothPairingRequiresConfirmationOf(value->second);
                return;
            }
            delegate_->bluetoothPairingRequiresPINCodeEntryWith(script_.pinCode);
            delegate_->bluetoothPairingFinishedFor(device);
            paired_(device);
            return;
        }
        delegate_->bluetoothPairingFailedWith(script_.pairingError);
    }
    void confirmPairing(bool accepted) override {
        answered_(accepted);
        const auto device = std::exchange(awaitingAnswer_, std::nullopt);
        if (!device || !delegate_) return;
        if (!accepted) return delegate_->bluetoothPairingFailedWith(script_.pairingError);
        delegate_->bluetoothPairingFinishedFor(*device);
        paired_(*device);
    }
    void invalidate() override {
        valid_ = false;
        delegate_.reset();
    }
    void invalidateWith(Reply<> reply) override {
        invalidate();
        reply();
    }
    void isValidWith(Reply<bool> reply) override { reply(valid_); }

private:
    FakeClassicPeerAgent::Script script_;
    std::function<void(const BluetoothClassicDeviceData&)> paired_;
    std::function<void(bool)> answered_;
    // The server's delivery queue is serial: one message at a time.
    std::shared_ptr<BluetoothPairingDelegateProtocol> delegate_;
    std::optional<BluetoothClassicDeviceData> awaitingAnswer_;
    bool valid_ = true;
};

template <class T>
std::optional<T> lookup(const std::map<std::string, T>& table, const WCBluetoothAddress& address) {
    const auto it = table.find(address.stringRepresentation());
    if (it == table.end()) return std::nullopt;
    return it->second;
}

} // namespace

std::vector<std::string> FakeClassicPeerAgent::handled() const {
    WexBase::UnfairLockGuard lock(lock_);
    return handled_;
}

std::vector<bool> FakeClassicPeerAgent::answers() const {
    WexBase::UnfairLockGuard lock(lock_);
    return answers_;
}

void FakeClassicPeerAgent::note(const char* selector) {
    WexBase::UnfairLockGuard lock(lock_);
    handled_.emplace_back(selector);
}

BluetoothClassicDeviceData* FakeClassicPeerAgent::find(const WCBluetoothAddress& address) {
    for (auto& device : script_.devices) {
        if (device.address == address.dataRepresentation()) return &device;
    }
    return nullptr;
}

void FakeClassicPeerAgent::push(const std::function<void(BluetoothClassicClientProtocol&)>& event) const {
    if (!pushTo) return;
    for (const auto& client : pushTo()) event(*client);
}

void FakeClassicPeerAgent::prewarm() {
    note("prewarm");
    push([this](BluetoothClassicClientProtocol& client) {
        for (const auto& device : script_.devices) client.deviceFoundWith(device);
    });
}

void FakeClassicPeerAgent::reloadDevicesWithReply(Reply<> reply) {
    note("reloadDevicesWithReply:");
    reply();
}

void FakeClassicPeerAgent::fetchBluetoothDevicesWith(Reply<const std::vector<BluetoothClassicDeviceData>&> reply) {
    note("fetchBluetoothDevicesWith:");
    reply(script_.devices);
}

void FakeClassicPeerAgent::changeListeningModeOf(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) {
    note("changeListeningModeOf:to:reply:");
    const bool known = script_.listeningModes.count(address.stringRepresentation()) != 0;
    if (known) script_.listeningModes[address.stringRepresentation()] = mode;
    reply(known);
}

void FakeClassicPeerAgent::getListeningModeOf(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) {
    note("getListeningModeOf:reply:");
    reply(lookup(script_.listeningModes, address).value_or(0));
}

void FakeClassicPeerAgent::connect(const WCBluetoothAddress& address, double, Reply<bool> reply) {
    note("connect:timeout:reply:");
    auto* device = find(address);
    if (device) {
        device->connectionState = 2;
        push([device](BluetoothClassicClientProtocol& client) { client.deviceConnectedWith(*device); });
    }
    reply(device != nullptr);
}

void FakeClassicPeerAgent::disconnect(const WCBluetoothAddress& address, double, Reply<bool> reply) {
    note("disconnect:timeout:reply:");
    auto* device = find(address);
    if (device) {
        device->connectionState = 0;
        push([device](BluetoothClassicClientProtocol& client) { client.deviceDisconnectedWith(*device); });
    }
    reply(device != nullptr);
}

void FakeClassicPeerAgent::fetchAddressForDeviceWithIdentifier(const std::string& identifier,
                                                               Reply<std::optional<WCBluetoothAddress>> reply) {
    note("fetchAddressForDeviceWithIdentifier:reply:");
    for (const auto& device : script_.devices) {
        if (device.identifier == identifier) return reply(WCBluetoothAddress(device.address));
    }
    reply(std::nullopt);
}

void FakeClassicPeerAgent::isPairedDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) {
    note("isPairedDeviceWith:reply:");
    const auto* device = find(address);
    reply(device && device->isPaired);
}

void FakeClassicPeerAgent::unpairDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) {
    note("unpairDeviceWith:reply:");
    auto* device = find(address);
    const bool wasPaired = device && device->isPaired;
    if (wasPaired) {
        device->isPaired = false;
        push([device](BluetoothClassicClientProtocol& client) {
            client.deviceUnpairedWith(*device);
            client.deviceLostWith(*device);
        });
    }
    reply(wasPaired);
}

void FakeClassicPeerAgent::ensureDeviceReadyForHostSwapAcquireWith(const WCBluetoothAddress& address, Reply<> reply) {
    note("ensureDeviceReadyForHostSwapAcquireWith:reply:");
    if (auto* device = find(address)) device->isPaired = false;
    reply();
}

void FakeClassicPeerAgent::setName(const std::string& name, const WCBluetoothAddress& address, Reply<bool> reply) {
    note("setName:forDeviceWith:reply:");
    auto* device = find(address);
    if (device) {
        const auto before = *device;
        device->name = name;
        push([&before, device](BluetoothClassicClientProtocol& client) { client.deviceChangedFrom(before, *device); });
    }
    reply(device != nullptr);
}

void FakeClassicPeerAgent::fetchNameForDeviceWith(const WCBluetoothAddress& address,
                                                  Reply<std::optional<std::string>> reply) {
    note("fetchNameForDeviceWith:reply:");
    const auto* device = find(address);
    reply(device ? device->name : std::nullopt);
}

void FakeClassicPeerAgent::getSmartRoutingModeFor(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) {
    note("getSmartRoutingModeFor:reply:");
    reply(lookup(script_.smartRoutingModes, address).value_or(0));
}

void FakeClassicPeerAgent::setSmartRoutingModeFor(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) {
    note("setSmartRoutingModeFor:to:reply:");
    const bool known = find(address) != nullptr;
    if (known) script_.smartRoutingModes[address.stringRepresentation()] = mode;
    reply(known);
}

void FakeClassicPeerAgent::fetchDeviceProfileFor(const WCBluetoothAddress& address, bool,
                                                 Reply<std::optional<BluetoothDeviceProfile>> reply) {
    note("fetchDeviceProfileFor:skipCache:reply:");
    reply(lookup(script_.profiles, address));
}

void FakeClassicPeerAgent::createPairingSessionWithRequiringProximityPairing(
    bool, Reply<std::shared_ptr<BluetoothPairingProtocol>> reply) {
    note("createPairingSessionWithRequiringProximityPairing:with:");
    // A session may outlive the agent (its last message still running on the
    // server's queue as a test ends): it reaches the agent only while it lives.
    reply(std::make_shared<FakePairingSession>(
        script_,
        [weak = weak_from_this()](const BluetoothClassicDeviceData& device) {
            if (const auto agent = weak.lock()) {
                agent->push([&device](BluetoothClassicClientProtocol& client) { client.devicePairedWith(device); });
            }
        },
        [weak = weak_from_this()](bool accepted) {
            const auto agent = weak.lock();
            if (!agent) return;
            WexBase::UnfairLockGuard lock(agent->lock_);
            agent->answers_.push_back(accepted);
        }));
}

} // namespace WexClassic
