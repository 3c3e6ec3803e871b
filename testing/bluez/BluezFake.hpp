#pragma once

// A private system bus with a fake bluetoothd on it (bluez_fake.py beside it:
// python3-dbusmock's bluez5 template plus an advertisement monitor manager),
// and the calls the tests drive it with.

#include "testing/SpawnedChild.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace WexTesting {

class BluezFake {
public:
    BluezFake();
    ~BluezFake();

    // Ends the fake daemon (as a crash would) and starts a new one: an empty
    // BlueZ with another unique name.
    void restart();
    void stopDaemon();
    void startDaemon();
    // Ends the bus daemon under everything on it, the fake's daemon with it;
    // nothing of the fake works after.
    void stopBus();

    std::string addAdapter(const std::string& name = "hci0");
    void removeAdapter(const std::string& name = "hci0");
    std::string addDevice(const std::string& address, const std::string& alias, const std::string& adapter = "hci0");
    void removeDevice(const std::string& devicePath, const std::string& adapter = "hci0");
    void addMonitorManager(const std::string& adapter = "hci0");
    // Gives the device Device1.ConnectProfile, failing with errorName unless it is empty.
    void addConnectProfile(const std::string& devicePath, const std::string& errorName = "");

    // PropertiesChanged with exactly these properties.
    void update(const std::string& path, const std::string& interface, const std::map<std::string, sdbus::Variant>& properties);
    void setManufacturerData(const std::string& devicePath, std::uint16_t company, const std::vector<std::uint8_t>& bytes);
    void setServiceData(const std::string& devicePath, const std::string& uuid, const std::vector<std::uint8_t>& bytes);
    void setRssi(const std::string& devicePath, std::int16_t rssi);
    void setPowered(bool powered, const std::string& adapter = "hci0");

    // Replaces a method of the fake's object by Python code (dbusmock's AddMethod).
    void replaceMethod(const std::string& path, const std::string& interface, const std::string& method,
                       const std::string& code);

    // The arguments of each call of method on the object so far.
    std::vector<std::vector<sdbus::Variant>> calls(const std::string& path, const std::string& method);
    void clearCalls(const std::string& path);
    // Waits (bounded) until the condition holds; false when it never did.
    static bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = std::chrono::seconds(10));

    std::string activateMonitors(const std::string& client, const std::string& adapter = "hci0");
    void monitorCall(const std::string& client, const std::string& method, const std::string& device,
                     const std::string& adapter = "hci0");
    std::string registeredMonitorRoot(const std::string& adapter = "hci0");

    // Makes a device a phone with a random address that offers 180F and
    // 180A: once connected, its battery (-1: none) as Battery1 (bluetoothd's
    // battery plugin) or as an exported 180F with 2A19, and its model (""
    // none) as an exported 180A with 2A24; its Connect fails with
    // connectError when one is given.
    void setupPhone(const std::string& devicePath, int battery, bool exportBattery, const std::string& model,
                    const std::string& connectError = "");
    // Battery1 on the device with this percentage; -1 removes it.
    void setBattery(const std::string& devicePath, int percentage);
    // Input1 on the device (a HID device bluetoothd's input plugin holds).
    void addInput(const std::string& devicePath);
    // dbusmock's own ConnectDevice/DisconnectDevice: Connected flips, as a
    // link coming up or dropping would.
    void connectDevice(const std::string& address, const std::string& adapter = "hci0");
    void disconnectDevice(const std::string& address, const std::string& adapter = "hci0");

    // The phone's link drops (out of range): its GATT objects and Battery1 go.
    void loseLink(const std::string& devicePath);

    // A paired headset (class 0x240404) on the adapter, connected: its path.
    std::string addConnectedHeadset(const std::string& address, const std::string& alias, const std::string& adapter = "hci0");
    // A load for stop tests: changes the device's signal strength and
    // battery, one after another as fast as the fake signals them, until
    // stop is requested or the fake goes away.
    void floodSignalAndBattery(const std::string& devicePath, const std::stop_token& stop);

    // Device1.Pair of the device runs these steps against the agent the
    // calling connection registered (see script_pairing in bluez_fake.py);
    // CancelPairing ends a waiting pairing.
    void scriptPairing(const std::string& devicePath, const std::vector<std::string>& steps);
    // What the device's scripted pairings did: "RequestConfirmation ok",
    // "RequestPinCode ok 0427", "Pair org.bluez.Error.AuthenticationRejected" ...
    std::vector<std::string> pairLog(const std::string& devicePath);
    // "<unique name> <agent path> <capability>" of each registered agent.
    std::vector<std::string> registeredAgents();
    // From now on the adapter keeps discovery per client as bluetoothd does.
    void countDiscoveries(const std::string& adapter = "hci0");
    // "<unique name> <transport>" of each client discovering on the adapter.
    std::vector<std::string> discoveryClients(const std::string& adapter = "hci0");
    // StartDiscovery fails with errorName ("" again succeeds).
    void failDiscovery(const std::string& errorName, const std::string& adapter = "hci0");

    // A connection of the test's own (not the owner of org.bluez).
    sdbus::IConnection& connection() { return *connection_; }

private:
    std::unique_ptr<sdbus::IProxy> proxy(const std::string& path);

    TemporaryFolder folder_;
    std::unique_ptr<PrivateSessionBus> bus_;
    SpawnedChild daemon_;
    std::unique_ptr<sdbus::IConnection> connection_;
};

} // namespace WexTesting
