#include "testing/bluez/BluezFake.hpp"

#include <signal.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace WexTesting {

// Named, not anonymous: a benchmark compiles this file into one unity batch
// with other test doubles, whose file-local names may be the same.
namespace BluezNames {

constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kBluezMock = "org.bluez.Mock";
constexpr const char* kControl = "org.wexlo.TestBluez";

} // namespace BluezNames

BluezFake::BluezFake() {
    bus_ = std::make_unique<PrivateSessionBus>(folder_.path(), "", BusKind::system);
    connection_ = sdbus::createSystemBusConnection();
    startDaemon();
}

BluezFake::~BluezFake() {
    stopDaemon();
    connection_.reset();
    bus_->stop();
}

void BluezFake::startDaemon() {
    daemon_ = spawnWithOutput({"/usr/bin/python3", std::string(WEXLO_BLUEZ_FAKE_SCRIPT)});
    const auto line = readOutput(daemon_.output, std::chrono::seconds(30), true);
    if (!line || *line != "ready") throw std::runtime_error("the BlueZ fake did not start");
}

void BluezFake::stopDaemon() {
    if (daemon_.pid <= 0) return;
    kill(daemon_.pid, SIGKILL);
    waitpid(daemon_.pid, nullptr, 0);
    close(daemon_.output);
    daemon_ = {};
}

void BluezFake::stopBus() {
    connection_.reset();
    bus_->stop();
    stopDaemon();
}

void BluezFake::restart() {
    stopDaemon();
    startDaemon();
}

std::unique_ptr<sdbus::IProxy> BluezFake::proxy(const std::string& path) {
    return sdbus::createProxy(*connection_, "org.bluez", path);
}

std::string BluezFake::addAdapter(const std::string& name) {
    std::string path;
    proxy("/")->callMethod("AddAdapter").onInterface(BluezNames::kBluezMock).withArguments(name, std::string("host")).storeResultsTo(path);
    return path;
}

void BluezFake::removeAdapter(const std::string& name) {
    proxy("/")->callMethod("RemoveAdapterWithDevices").onInterface(BluezNames::kBluezMock).withArguments(name);
}

std::string BluezFake::addDevice(const std::string& address, const std::string& alias, const std::string& adapter) {
    std::string path;
    proxy("/")->callMethod("AddDevice").onInterface(BluezNames::kBluezMock).withArguments(adapter, address, alias).storeResultsTo(path);
    return path;
}

void BluezFake::removeDevice(const std::string& devicePath, const std::string& adapter) {
    proxy("/org/bluez/" + adapter)
        ->callMethod("RemoveDevice")
        .onInterface("org.bluez.Adapter1")
        .withArguments(sdbus::ObjectPath(devicePath));
}

void BluezFake::addMonitorManager(const std::string& adapter) {
    proxy("/")->callMethod("AddMonitorManager").onInterface(BluezNames::kControl).withArguments(adapter);
}

void BluezFake::addConnectProfile(const std::string& devicePath, const std::string& errorName) {
    proxy("/")->callMethod("AddConnectProfile").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath), errorName);
}

void BluezFake::update(const std::string& path, const std::string& interface,
                       const std::map<std::string, sdbus::Variant>& properties) {
    proxy(path)->callMethod("UpdateProperties").onInterface(BluezNames::kMock).withArguments(interface, properties);
}

void BluezFake::setManufacturerData(const std::string& devicePath, std::uint16_t company,
                                    const std::vector<std::uint8_t>& bytes) {
    // dbusmock's UpdateProperties cannot pass a dictionary on.
    proxy("/")->callMethod("SetManufacturerData").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath), company, bytes);
}

void BluezFake::setServiceData(const std::string& devicePath, const std::string& uuid, const std::vector<std::uint8_t>& bytes) {
    proxy("/")->callMethod("SetServiceData").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath), uuid, bytes);
}

void BluezFake::setRssi(const std::string& devicePath, std::int16_t rssi) {
    update(devicePath, "org.bluez.Device1", {{"RSSI", sdbus::Variant(rssi)}});
}

void BluezFake::setPowered(bool powered, const std::string& adapter) {
    update("/org/bluez/" + adapter, "org.bluez.Adapter1", {{"Powered", sdbus::Variant(powered)}});
}

void BluezFake::replaceMethod(const std::string& path, const std::string& interface, const std::string& method,
                              const std::string& code) {
    proxy(path)->callMethod("AddMethod").onInterface(BluezNames::kMock).withArguments(interface, method, std::string(), std::string(), code);
}

std::vector<std::vector<sdbus::Variant>> BluezFake::calls(const std::string& path, const std::string& method) {
    std::vector<sdbus::Struct<std::uint64_t, std::vector<sdbus::Variant>>> raw;
    proxy(path)->callMethod("GetMethodCalls").onInterface(BluezNames::kMock).withArguments(method).storeResultsTo(raw);
    std::vector<std::vector<sdbus::Variant>> result;
    for (auto& call : raw) result.push_back(std::get<1>(call));
    return result;
}

void BluezFake::clearCalls(const std::string& path) {
    proxy(path)->callMethod("ClearCalls").onInterface(BluezNames::kMock);
}

bool BluezFake::eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string BluezFake::activateMonitors(const std::string& client, const std::string& adapter) {
    std::string description;
    proxy("/")->callMethod("ActivateMonitors").onInterface(BluezNames::kControl).withArguments(client, adapter).storeResultsTo(description);
    return description;
}

void BluezFake::monitorCall(const std::string& client, const std::string& method, const std::string& device,
                            const std::string& adapter) {
    proxy("/")->callMethod("MonitorCall").onInterface(BluezNames::kControl).withArguments(client, adapter, method, sdbus::ObjectPath(device));
}

std::string BluezFake::registeredMonitorRoot(const std::string& adapter) {
    std::string root;
    proxy("/")->callMethod("RegisteredRoot").onInterface(BluezNames::kControl).withArguments(adapter).storeResultsTo(root);
    return root;
}

void BluezFake::setupPhone(const std::string& devicePath, int battery, bool exportBattery, const std::string& model,
                           const std::string& connectError) {
    proxy("/")
        ->callMethod("SetupPhone")
        .onInterface(BluezNames::kControl)
        .withArguments(sdbus::ObjectPath(devicePath), battery, exportBattery, model, connectError);
}

void BluezFake::setBattery(const std::string& devicePath, int percentage) {
    proxy("/")->callMethod("SetBattery").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath), percentage);
}

void BluezFake::addInput(const std::string& devicePath) {
    proxy("/")->callMethod("AddInput").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath));
}

void BluezFake::connectDevice(const std::string& address, const std::string& adapter) {
    proxy("/")->callMethod("ConnectDevice").onInterface(BluezNames::kBluezMock).withArguments(adapter, address);
}

void BluezFake::disconnectDevice(const std::string& address, const std::string& adapter) {
    proxy("/")->callMethod("DisconnectDevice").onInterface(BluezNames::kBluezMock).withArguments(adapter, address);
}

std::string BluezFake::addConnectedHeadset(const std::string& address, const std::string& alias, const std::string& adapter) {
    const auto path = addDevice(address, alias, adapter);
    update(path, "org.bluez.Device1", {{"Paired", sdbus::Variant(true)}, {"Class", sdbus::Variant(std::uint32_t{0x240404})}});
    connectDevice(address, adapter);
    return path;
}

void BluezFake::floodSignalAndBattery(const std::string& devicePath, const std::stop_token& stop) {
    try {
        for (int change = 0; !stop.stop_requested(); ++change) {
            setRssi(devicePath, static_cast<std::int16_t>(-40 - change % 30));
            setBattery(devicePath, 10 + change % 90);
        }
    } catch (const std::exception&) {
        // The fake went away: the flood is over.
    }
}

void BluezFake::loseLink(const std::string& devicePath) {
    proxy("/")->callMethod("LoseLink").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath));
}

void BluezFake::scriptPairing(const std::string& devicePath, const std::vector<std::string>& steps) {
    proxy("/")->callMethod("ScriptPairing").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath), steps);
}

std::vector<std::string> BluezFake::pairLog(const std::string& devicePath) {
    std::vector<std::string> log;
    proxy("/")->callMethod("PairLog").onInterface(BluezNames::kControl).withArguments(sdbus::ObjectPath(devicePath)).storeResultsTo(log);
    return log;
}

std::vector<std::string> BluezFake::registeredAgents() {
    std::vector<std::string> agents;
    proxy("/")->callMethod("RegisteredAgents").onInterface(BluezNames::kControl).storeResultsTo(agents);
    return agents;
}

void BluezFake::countDiscoveries(const std::string& adapter) {
    proxy("/")->callMethod("CountDiscoveries").onInterface(BluezNames::kControl).withArguments(adapter);
}

std::vector<std::string> BluezFake::discoveryClients(const std::string& adapter) {
    std::vector<std::string> clients;
    proxy("/")->callMethod("DiscoveryClients").onInterface(BluezNames::kControl).withArguments(adapter).storeResultsTo(clients);
    return clients;
}

void BluezFake::failDiscovery(const std::string& errorName, const std::string& adapter) {
    proxy("/")->callMethod("FailDiscovery").onInterface(BluezNames::kControl).withArguments(adapter, errorName);
}

} // namespace WexTesting
