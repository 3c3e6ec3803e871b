#pragma once

// What the classic service's server holds of the owner of the classic device
// list: its seven event handlers, the list, an address lookup by identifier,
// and activation, refresh and the peer wrapper.
//
//   integration->setHandlers({.deviceFound = [](const auto& record) { broadcastFound(record); }});
//   integration->activate();
//   auto address = integration->address("6B1F0A0E-...");

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ClassicPeerAgent {

class WCBluetoothPreferencesManager;
class WexloCBClassicManagerWrapper;

class BTClassicIntegration {
public:
    using Record = WexClassic::BluetoothClassicDeviceData;
    using DeviceHandler = std::function<void(const Record&)>;

    // Empty handlers are not called.
    struct Handlers {
        DeviceHandler deviceConnected{};
        DeviceHandler deviceDisconnected{};
        DeviceHandler devicePaired{};
        DeviceHandler deviceUnpaired{};
        DeviceHandler deviceFound{};
        std::function<void(const Record& old, const Record& now)> deviceChanged{};
        DeviceHandler deviceLost{};
    };

    virtual ~BTClassicIntegration() = default;

    virtual Handlers handlers() const = 0;
    virtual void setHandlers(Handlers handlers) = 0;
    // A copy of the current list.
    virtual std::vector<Record> allDevices() const = 0;
    // The current list as one immutable snapshot (never null); an adopter
    // that keeps its list so hands it out without a copy.
    virtual std::shared_ptr<const std::vector<Record>> deviceList() const {
        return std::make_shared<const std::vector<Record>>(allDevices());
    }
    virtual void activate() = 0;
    virtual void refreshImmediately() = 0;
    virtual const std::shared_ptr<WexloCBClassicManagerWrapper>& manager() const = 0;

    // The first listed record whose identifier matches regardless of case
    // gives its address; else the preferences' address for that peripheral
    // identifier (FF:FF:FF:FF:FF:FF when its text does not parse); else none.
    std::optional<WexFoundation::WCBluetoothAddress> address(const std::string& identifier) const;

protected:
    // The adopter's preferences manager (the process's, made by its runtime).
    virtual WCBluetoothPreferencesManager& preferencesManager() const = 0;
};

} // namespace ClassicPeerAgent
