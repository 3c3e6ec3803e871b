/*
 * Listens to classic Bluetooth clients and turns their device events into refreshes of single list
 * records. Starting subscribes to the stream of clients; each non-null client then gets one device
 * observer and two event handlers, whose tokens collect in a shared list until following stops.
 * The callbacks hold the model weakly and lock it for the length of a call. The Host Swap state is
 * separate from this and works whether or not the model is following.
 */
#include "Wexlo/Settings/Devices/DevicesPaneModel.hpp"

namespace Wexlo {

namespace {

// The client's hold on the model: weak, so that the model's end drops its registrations.
class WeakDevicesObserver : public WexClassic::BluetoothClassicClientDevicesObserver {
public:
    explicit WeakDevicesObserver(std::weak_ptr<DevicesPaneModel> model) : model_(std::move(model)) {}
    void classicDeviceFound(const WexClassic::BluetoothClassicDevice& device) override {
        if (const auto model = model_.lock()) model->classicDeviceFound(device);
    }
    void classicDeviceChanged(const WexClassic::BluetoothClassicDevice& from, const WexClassic::BluetoothClassicDevice& to) override {
        if (const auto model = model_.lock()) model->classicDeviceChanged(from, to);
    }
    void classicDeviceLost(const WexClassic::BluetoothClassicDevice& device) override {
        if (const auto model = model_.lock()) model->classicDeviceLost(device);
    }

private:
    std::weak_ptr<DevicesPaneModel> model_;
};

} // namespace

std::shared_ptr<DevicesPaneModel> DevicesPaneModel::make(Options options) {
    // The constructor is private, so std::make_shared cannot reach it. The model must be owned by
    // a shared_ptr, or weak_from_this() would give the callbacks an empty pointer.
    return std::shared_ptr<DevicesPaneModel>(new DevicesPaneModel(std::move(options)));
}

DevicesPaneModel::~DevicesPaneModel() { stopFollowing(); }

void DevicesPaneModel::startFollowing() {
    // A second start keeps the existing subscription; another one would register the observers
    // twice.
    if (following_) return;
    following_ = options_.observeClassicClient([weak = weak_from_this()](ClassicClient client) {
        if (const auto model = weak.lock()) model->classicClientDidChange(client);
    });
}

void DevicesPaneModel::stopFollowing() {
    // Dropping the tokens removes the event and device observers from their client.
    clientObservers_.clear();
    following_.reset();
}

void DevicesPaneModel::classicClientDidChange(const ClassicClient& client) {
    // A null client adds nothing and leaves the tokens gathered so far in place.
    if (!client) return;
    clientObservers_.push_back(client->addDevicesObserver(std::make_shared<WeakDevicesObserver>(weak_from_this())));
    for (const auto event : {DevicesPaneClassicClient::Event::deviceConnected, DevicesPaneClassicClient::Event::deviceDisconnected}) {
        clientObservers_.push_back(client->addEventObserver(event, [weak = weak_from_this()](const auto& device) {
            if (const auto model = weak.lock()) model->refresh(device);
        }));
    }
}

void DevicesPaneModel::refresh(const WexClassic::BluetoothClassicDevice& device) const {
    options_.refreshDevice(device.id, device.address.dataRepresentation());
}

void DevicesPaneModel::hostSwapSwitched(bool on) {
    if (on == hostSwapShown_ || !options_.storeHostSwapEnabled) return;
    // Updated before the store call, so a callback that reads the switch from inside it already
    // sees the new value.
    hostSwapShown_ = on;
    options_.storeHostSwapEnabled(on);
}

void DevicesPaneModel::classicDeviceFound(const WexClassic::BluetoothClassicDevice& device) { refresh(device); }

void DevicesPaneModel::classicDeviceChanged(const WexClassic::BluetoothClassicDevice&, const WexClassic::BluetoothClassicDevice& to) {
    refresh(to);
}

void DevicesPaneModel::classicDeviceLost(const WexClassic::BluetoothClassicDevice&) {}

} // namespace Wexlo
