#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"

#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace WexIMD::Testing {

namespace {

constexpr std::uint32_t kPlistProtocolVersion = 1;
constexpr std::uint32_t kPlistMessage = 8;
constexpr std::uint32_t kResultOK = 0;
constexpr std::uint32_t kResultBadDevice = 2;
constexpr std::uint32_t kResultConnectionRefused = 3;

constexpr std::uint16_t kLockdownPort = 62078;
constexpr std::uint16_t kCompanionProxyPort = 50001;
constexpr std::uint16_t kSpringboardPort = 50002;

constexpr const char* kMakerPrefix = "com.apple";
const std::string kCompanionProxyService = std::string(kMakerPrefix) + ".companion_proxy";
const std::string kSpringboardService = std::string(kMakerPrefix) + ".springboardservices";
constexpr const char* kFakeBUID = "00000000-FAKE-BUID-0000-000000000000";

struct UsbmuxHeader {
    std::uint32_t length;
    std::uint32_t version;
    std::uint32_t message;
    std::uint32_t tag;
};

// Reads exactly size bytes; false at the end of the stream, on an error, or
// once the fake stops. Waits in short slices so that stopping is never held up.
bool readExactly(int fd, void* buffer, std::size_t size, const std::atomic<bool>& stopping) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (stopping) {
            return false;
        }
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 100);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t count = ::recv(fd, bytes + done, size - done, 0);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(count);
    }
    return true;
}

bool writeAll(int fd, const void* buffer, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (size > 0) {
        const ssize_t count = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

std::optional<std::pair<std::uint32_t, IMDValue>> readUsbmuxMessage(int fd, const std::atomic<bool>& stopping) {
    UsbmuxHeader header{};
    if (!readExactly(fd, &header, sizeof header, stopping) || header.length < sizeof header ||
        header.length > (1u << 24)) {
        return std::nullopt;
    }
    std::string payload(header.length - sizeof header, '\0');
    if (!readExactly(fd, payload.data(), payload.size(), stopping)) {
        return std::nullopt;
    }
    auto message = IMDParsePropertyList(payload);
    if (!message) {
        return std::nullopt;
    }
    return std::make_pair(header.tag, std::move(*message));
}

bool writeUsbmuxMessage(int fd, std::uint32_t tag, const IMDValue::Dictionary& message) {
    const auto xml = IMDSerializeXMLPropertyList(IMDValue(message));
    if (!xml) {
        return false;
    }
    const UsbmuxHeader header{static_cast<std::uint32_t>(sizeof(UsbmuxHeader) + xml->size()), kPlistProtocolVersion,
                              kPlistMessage, tag};
    return writeAll(fd, &header, sizeof header) && writeAll(fd, xml->data(), xml->size());
}

bool writeResult(int fd, std::uint32_t tag, std::uint32_t number) {
    return writeUsbmuxMessage(fd, tag, {{"MessageType", IMDValue("Result")}, {"Number", IMDValue(number)}});
}

// Service framing: a 32-bit big-endian length, then the property list.
std::optional<IMDValue> readServiceMessage(int fd, const std::atomic<bool>& stopping) {
    std::uint32_t length = 0;
    if (!readExactly(fd, &length, sizeof length, stopping)) {
        return std::nullopt;
    }
    length = ntohl(length);
    if (length == 0 || length > (1u << 24)) {
        return std::nullopt;
    }
    std::string payload(length, '\0');
    if (!readExactly(fd, payload.data(), payload.size(), stopping)) {
        return std::nullopt;
    }
    return IMDParsePropertyList(payload);
}

bool writeServiceBytes(int fd, const void* bytes, std::size_t size) {
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(size));
    return writeAll(fd, &length, sizeof length) && writeAll(fd, bytes, size);
}

bool writeServiceMessage(int fd, const IMDValue::Dictionary& message) {
    const auto xml = IMDSerializeXMLPropertyList(IMDValue(message));
    return xml && writeServiceBytes(fd, xml->data(), xml->size());
}

std::string stringEntry(const IMDValue& message, const char* key) {
    const IMDValue* value = IMDValueFind(message, key);
    return value != nullptr && value->stringValue() != nullptr ? *value->stringValue() : std::string();
}

std::int64_t integerEntry(const IMDValue& message, const char* key) {
    const IMDValue* value = IMDValueFind(message, key);
    return value != nullptr && value->integerValue().has_value() ? *value->integerValue() : -1;
}

IMDValue::Dictionary deviceProperties(const FakeDevice& device, std::uint32_t deviceID) {
    IMDValue::Dictionary properties{
        {"ConnectionType", IMDValue(device.connectionType)},
        {"DeviceID", IMDValue(deviceID)},
        {"SerialNumber", IMDValue(device.udid)},
    };
    if (device.connectionType == "USB") {
        properties["LocationID"] = IMDValue(0x1100000);
        properties["ProductID"] = IMDValue(0x12a8);
        properties["ConnectionSpeed"] = IMDValue(480000000);
    } else {
        // A sockaddr_in for 127.0.0.1; nothing connects to it.
        WexBase::Data address(16, 0);
        address[0] = 16;
        address[1] = AF_INET;
        address[4] = 127;
        address[7] = 1;
        properties["NetworkAddress"] = IMDValue(std::move(address));
        properties["EscapedFullServiceName"] = IMDValue("fake._apple-mobdev2._tcp.local.");
    }
    return properties;
}

IMDValue::Dictionary attachedMessage(const FakeDevice& device, std::uint32_t deviceID) {
    return {
        {"MessageType", IMDValue("Attached")},
        {"DeviceID", IMDValue(deviceID)},
        {"Properties", IMDValue(deviceProperties(device, deviceID))},
    };
}

WexBase::Data pairRecordFor(const std::string& hostID) {
    const auto xml = IMDSerializeXMLPropertyList(IMDValue(IMDValue::Dictionary{
        {"HostID", IMDValue(hostID)},
        {"SystemBUID", IMDValue(kFakeBUID)},
        {"HostCertificate", IMDValue(WexBase::Data{1, 2, 3})},
        {"RootCertificate", IMDValue(WexBase::Data{1, 2, 3})},
        {"DeviceCertificate", IMDValue(WexBase::Data{1, 2, 3})},
    }));
    return WexBase::Data(xml->begin(), xml->end());
}

} // namespace

FakeDevice FakeDevice::iPhone(std::string udid) {
    FakeDevice device;
    device.udid = udid;
    device.domains[""] = {
        {"DeviceName", IMDValue("Test iPhone")},
        {"DeviceClass", IMDValue("iPhone")},
        {"HardwareModel", IMDValue("D22AP")},
        {"ProductType", IMDValue("iPhone10,3")},
        {"DeviceColor", IMDValue("1")},
        {"WiFiAddress", IMDValue("a0:b1:c2:d3:e4:f5")},
        {"BluetoothAddress", IMDValue("a0:b1:c2:d3:e4:f6")},
        {"SerialNumber", IMDValue("F00FAKESERIAL")},
        {"HardwarePlatform", IMDValue("t8015")},
        {"ProductName", IMDValue("iPhone OS")},
        {"ProductVersion", IMDValue("17.4")},
        {"BuildVersion", IMDValue("21E219")},
        {"ReleaseType", IMDValue("Beta")},
        {"UniqueDeviceID", IMDValue(udid)},
        {"DevicePublicKey", IMDValue(WexBase::Data())},
    };
    device.domains[std::string(kMakerPrefix) + ".mobile.battery"] = {
        {"BatteryCurrentCapacity", IMDValue(87)},
        {"BatteryIsCharging", IMDValue(true)},
        {"ExternalChargeCapable", IMDValue(true)},
        {"ExternalConnected", IMDValue(true)},
        {"FullyCharged", IMDValue(false)},
        {"GasGaugeCapability", IMDValue(true)},
        {"HasBattery", IMDValue(true)},
    };
    device.domains[std::string(kMakerPrefix) + ".mobile.wireless_lockdown"] = {
        {"EnableWifiConnections", IMDValue(true)},
        {"WirelessBuddyID", IMDValue("BUDDY-1")},
    };
    return device;
}

FakeCompanion FakeDevice::watch(std::string udid, std::int64_t batteryLevel) {
    FakeCompanion companion;
    companion.udid = udid;
    companion.values = {
        {"DeviceName", IMDValue("Test Watch")},
        {"DeviceClass", IMDValue("Watch")},
        {"HardwareModel", IMDValue("N157bAP")},
        {"ProductType", IMDValue("Watch6,1")},
        {"DeviceColor", IMDValue("2")},
        {"WiFiAddress", IMDValue("a0:b1:c2:d3:e4:01")},
        {"BluetoothAddress", IMDValue("a0:b1:c2:d3:e4:02")},
        {"SerialNumber", IMDValue("W00FAKESERIAL")},
        {"ProductName", IMDValue("Watch OS")},
        {"ProductVersion", IMDValue("10.4")},
        {"BuildVersion", IMDValue("21T216")},
        {"BatteryCurrentCapacity", IMDValue(batteryLevel)},
        {"BatteryIsCharging", IMDValue(false)},
        {"ExternalConnected", IMDValue(false)},
        {"FullyCharged", IMDValue(false)},
    };
    return companion;
}

std::string makeTestDevicePublicKeyPEM() {
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (key == nullptr) {
        throw std::runtime_error("RSA key generation failed");
    }
    OSSL_ENCODER_CTX* encoder =
        OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
    unsigned char* bytes = nullptr;
    std::size_t length = 0;
    const bool encoded = encoder != nullptr && OSSL_ENCODER_to_data(encoder, &bytes, &length) == 1;
    std::string pem = encoded ? std::string(reinterpret_cast<char*>(bytes), length) : std::string();
    OPENSSL_free(bytes);
    OSSL_ENCODER_CTX_free(encoder);
    EVP_PKEY_free(key);
    if (pem.empty()) {
        throw std::runtime_error("RSA public key encoding failed");
    }
    return pem;
}

FakeUsbmuxd::FakeUsbmuxd(std::filesystem::path socketPath) : socketPath_(std::move(socketPath)) {
    std::filesystem::remove(socketPath_);
    listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath_.string();
    if (!listener_ || path.size() >= sizeof address.sun_path) {
        throw std::runtime_error("fake usbmuxd: cannot make socket " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 64) != 0) {
        throw std::runtime_error("fake usbmuxd: cannot listen on " + path);
    }
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

FakeUsbmuxd::~FakeUsbmuxd() {
    stopping_ = true;
    acceptThread_.join();
    listener_.reset();
    std::vector<Worker> workers;
    {
        const WexBase::UnfairLockGuard lock(mutex_);
        for (const int connection : connections_) {
            ::shutdown(connection, SHUT_RDWR);
        }
        workers.swap(workers_);
    }
    for (auto& worker : workers) {
        worker.thread.join();
    }
    std::filesystem::remove(socketPath_);
}

std::string FakeUsbmuxd::socketAddress() const {
    return "UNIX:" + socketPath_.string();
}

void FakeUsbmuxd::acceptLoop() {
    while (!stopping_) {
        pollfd waiting{listener_.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0) {
            continue;
        }
        platform::posix::FileDescriptor accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!accepted) {
            continue;
        }
        const int connection = accepted.get();
        const WexBase::UnfairLockGuard lock(mutex_);
        // Reap the workers whose connection ended, so a long run (a benchmark)
        // does not pile up threads.
        for (auto worker = workers_.begin(); worker != workers_.end();) {
            if (*worker->finished) {
                worker->thread.join();
                worker = workers_.erase(worker);
            } else {
                ++worker;
            }
        }
        connections_.push_back(connection);
        auto done = std::make_shared<std::atomic<bool>>(false);
        workers_.push_back({std::thread([this, owned = std::move(accepted), connection, done]() mutable {
                                serve(connection);
                                // Not closed while a notification is being written to it.
                                const WexBase::UnfairLockGuard writing(listenerWriteMutex_);
                                const WexBase::UnfairLockGuard closing(mutex_);
                                listeners_.erase(connection);
                                std::erase(connections_, connection);
                                owned.reset();
                                *done = true;
                            }),
                            done});
    }
}

FakeUsbmuxd::Attached* FakeUsbmuxd::findLocked(std::uint32_t deviceID) {
    for (auto& attached : devices_) {
        if (attached.deviceID == deviceID) {
            return &attached;
        }
    }
    return nullptr;
}

FakeUsbmuxd::Attached* FakeUsbmuxd::findLocked(const std::string& udid) {
    for (auto& attached : devices_) {
        if (attached.device.udid == udid) {
            return &attached;
        }
    }
    return nullptr;
}

void FakeUsbmuxd::addDevice(FakeDevice device) {
    // Under the listeners' write lock, as a Listen is handled: a listener
    // sees the device either in its first list or as this notification.
    const WexBase::UnfairLockGuard writing(listenerWriteMutex_);
    IMDValue::Dictionary message;
    {
        const WexBase::UnfairLockGuard lock(mutex_);
        Attached attached;
        attached.deviceID = nextDeviceID_++;
        if (device.hasPairRecord) {
            attached.pairRecord = pairRecordFor("FAKE-HOST-" + std::to_string(attached.deviceID));
        }
        attached.device = std::move(device);
        message = attachedMessage(attached.device, attached.deviceID);
        devices_.push_back(std::move(attached));
    }
    notifyListeners(message);
}

void FakeUsbmuxd::removeDevice(const std::string& udid) {
    const WexBase::UnfairLockGuard writing(listenerWriteMutex_);
    IMDValue::Dictionary message;
    {
        const WexBase::UnfairLockGuard lock(mutex_);
        const auto* attached = findLocked(udid);
        if (attached == nullptr) {
            return;
        }
        message = {{"MessageType", IMDValue("Detached")}, {"DeviceID", IMDValue(attached->deviceID)}};
        std::erase_if(devices_, [&udid](const Attached& entry) { return entry.device.udid == udid; });
    }
    notifyListeners(message);
}

FakeDevice FakeUsbmuxd::device(const std::string& udid) const {
    const WexBase::UnfairLockGuard lock(mutex_);
    for (const auto& attached : devices_) {
        if (attached.device.udid == udid) {
            FakeDevice copy = attached.device;
            copy.hasPairRecord = !attached.pairRecord.empty();
            return copy;
        }
    }
    return {};
}

std::vector<IMDValue::Dictionary> FakeUsbmuxd::requests(const std::string& udid) const {
    const WexBase::UnfairLockGuard lock(mutex_);
    for (const auto& attached : devices_) {
        if (attached.device.udid == udid) {
            return attached.requests;
        }
    }
    return {};
}

int FakeUsbmuxd::count(const std::string& udid, const std::string& name) const {
    int total = 0;
    for (const auto& request : requests(udid)) {
        const auto* requested = request.find("Name");
        total += requested != nullptr && *requested == IMDValue(name) ? 1 : 0;
    }
    return total;
}

void FakeUsbmuxd::notifyListeners(const IMDValue::Dictionary& message) {
    std::set<int> listeners;
    {
        const WexBase::UnfairLockGuard lock(mutex_);
        listeners = listeners_;
    }
    for (const int listener : listeners) {
        writeUsbmuxMessage(listener, 0, message);
    }
}

void FakeUsbmuxd::serve(int connection) {
    while (!stopping_) {
        auto received = readUsbmuxMessage(connection, stopping_);
        if (!received) {
            return;
        }
        const auto& [tag, message] = *received;
        const std::string type = stringEntry(message, "MessageType");

        if (type == "ListDevices") {
            IMDValue::Array list;
            {
                const WexBase::UnfairLockGuard lock(mutex_);
                for (const auto& attached : devices_) {
                    list.emplace_back(attachedMessage(attached.device, attached.deviceID));
                }
            }
            writeUsbmuxMessage(connection, tag, {{"DeviceList", IMDValue(std::move(list))}});
        } else if (type == "Listen") {
            // The list and the registration happen as one step against
            // addDevice/removeDevice, so no change falls between them.
            const WexBase::UnfairLockGuard writing(listenerWriteMutex_);
            std::vector<IMDValue::Dictionary> attachedNow;
            {
                const WexBase::UnfairLockGuard lock(mutex_);
                for (const auto& attached : devices_) {
                    attachedNow.push_back(attachedMessage(attached.device, attached.deviceID));
                }
                listeners_.insert(connection);
            }
            writeResult(connection, tag, kResultOK);
            for (const auto& attached : attachedNow) {
                writeUsbmuxMessage(connection, 0, attached);
            }
        } else if (type == "ReadBUID") {
            writeUsbmuxMessage(connection, tag, {{"BUID", IMDValue(kFakeBUID)}});
        } else if (type == "ReadPairRecord" || type == "SavePairRecord" || type == "DeletePairRecord") {
            const std::string udid = stringEntry(message, "PairRecordID");
            std::optional<WexBase::Data> found;
            bool known = false;
            {
                const WexBase::UnfairLockGuard lock(mutex_);
                if (auto* attached = findLocked(udid)) {
                    known = true;
                    attached->requests.push_back({{"Name", IMDValue(type)}});
                    if (type == "SavePairRecord") {
                        const IMDValue* data = IMDValueFind(message, "PairRecordData");
                        attached->pairRecord =
                            data != nullptr && data->dataValue() != nullptr ? *data->dataValue() : WexBase::Data();
                    } else if (type == "DeletePairRecord") {
                        attached->pairRecord.clear();
                    } else if (!attached->pairRecord.empty()) {
                        found = attached->pairRecord;
                    }
                }
            }
            if (type == "ReadPairRecord" && found) {
                writeUsbmuxMessage(connection, tag, {{"PairRecordData", IMDValue(std::move(*found))}});
            } else {
                writeResult(connection, tag, known && type != "ReadPairRecord" ? kResultOK : kResultBadDevice);
            }
        } else if (type == "Connect") {
            const auto deviceID = static_cast<std::uint32_t>(integerEntry(message, "DeviceID"));
            const auto port = ntohs(static_cast<std::uint16_t>(integerEntry(message, "PortNumber")));
            bool usable = false;
            {
                const WexBase::UnfairLockGuard lock(mutex_);
                const auto* attached = findLocked(deviceID);
                usable = attached != nullptr && attached->device.connectionType == "USB" &&
                         (port == kLockdownPort || port == kCompanionProxyPort || port == kSpringboardPort);
            }
            if (!usable) {
                writeResult(connection, tag, kResultConnectionRefused);
                continue;
            }
            writeResult(connection, tag, kResultOK);
            // From here on the connection is a tunnel to the device's port.
            if (port == kLockdownPort) {
                serveLockdown(connection, deviceID);
            } else if (port == kCompanionProxyPort) {
                serveCompanionProxy(connection, deviceID);
            } else {
                serveSpringboard(connection, deviceID);
            }
            return;
        } else {
            writeResult(connection, tag, kResultBadDevice);
        }
    }
}

std::optional<std::pair<IMDValue, FakeDevice>> FakeUsbmuxd::nextRequest(int connection, std::uint32_t deviceID,
                                                                       const char* nameKey) {
    auto request = readServiceMessage(connection, stopping_);
    if (!request || request->dictionaryValue() == nullptr) {
        return std::nullopt;
    }
    const WexBase::UnfairLockGuard lock(mutex_);
    auto* attached = findLocked(deviceID);
    if (attached == nullptr) {
        return std::nullopt;
    }
    IMDValue::Dictionary recorded = *request->dictionaryValue();
    recorded["Name"] = IMDValue(stringEntry(*request, nameKey));
    attached->requests.push_back(std::move(recorded));
    return std::make_pair(std::move(*request), attached->device);
}

void FakeUsbmuxd::serveLockdown(int connection, std::uint32_t deviceID) {
    while (auto next = nextRequest(connection, deviceID, "Request")) {
        auto& [request, device] = *next;
        const std::string name = stringEntry(request, "Request");
        if (device.neverAnswers) {
            continue;
        }

        if (name == "GetValue" && device.rawValueReply) {
            if (!writeServiceBytes(connection, device.rawValueReply->data(), device.rawValueReply->size())) {
                return;
            }
            continue;
        }

        IMDValue::Dictionary answer{{"Request", IMDValue(name)}};
        const std::string domain = stringEntry(request, "Domain");
        const std::string key = stringEntry(request, "Key");
        if (name == "QueryType") {
            answer["Type"] = IMDValue(std::string(kMakerPrefix) + ".mobile.lockdown");
        } else if (name == "GetValue") {
            const auto values = device.domains.find(domain);
            const IMDValue* value = nullptr;
            if (values != device.domains.end() && !key.empty()) {
                value = values->second.find(key);
            }
            if (domain.empty() && device.prohibitedKeys.count(key) != 0) {
                answer["Error"] = IMDValue("GetProhibited");
            } else if (values != device.domains.end() && key.empty()) {
                answer["Value"] = IMDValue(values->second);
            } else if (value != nullptr) {
                answer["Value"] = *value;
            } else {
                answer["Error"] = IMDValue("MissingValue");
            }
        } else if (name == "SetValue") {
            const IMDValue* value = IMDValueFind(request, "Value");
            const WexBase::UnfairLockGuard lock(mutex_);
            if (auto* attached = findLocked(deviceID); attached != nullptr && value != nullptr) {
                attached->device.domains[domain][key] = *value;
            }
        } else if (name == "StartSession") {
            if (device.sessionError) {
                answer["Error"] = IMDValue(*device.sessionError);
            } else {
                answer["SessionID"] = IMDValue("FAKE-SESSION");
                answer["EnableSessionSSL"] = IMDValue(false);
            }
        } else if (name == "StartService") {
            const std::string service = stringEntry(request, "Service");
            if (service == kCompanionProxyService || service == kSpringboardService) {
                answer["Service"] = IMDValue(service);
                answer["Port"] = IMDValue(service == kCompanionProxyService ? kCompanionProxyPort : kSpringboardPort);
                answer["EnableServiceSSL"] = IMDValue(false);
            } else {
                answer["Error"] = IMDValue("InvalidService");
            }
        } else if (name == "Pair") {
            std::optional<std::string> scripted;
            {
                const WexBase::UnfairLockGuard lock(mutex_);
                auto* attached = findLocked(deviceID);
                if (attached != nullptr && !attached->device.pairErrorSequence.empty()) {
                    scripted = attached->device.pairErrorSequence.front();
                    attached->device.pairErrorSequence.erase(attached->device.pairErrorSequence.begin());
                }
            }
            if (scripted) {
                answer["Error"] = IMDValue(*scripted);
            } else if (device.pairError) {
                answer["Error"] = IMDValue(*device.pairError);
            } else {
                answer["EscrowBag"] = IMDValue(WexBase::Data{0xE5, 0xC0});
            }
        } else if (name == "Unpair") {
            const WexBase::UnfairLockGuard lock(mutex_);
            if (auto* attached = findLocked(deviceID)) {
                attached->pairRecord.clear();
            }
        }
        if (!writeServiceMessage(connection, answer)) {
            return;
        }
    }
}

void FakeUsbmuxd::serveCompanionProxy(int connection, std::uint32_t deviceID) {
    while (auto next = nextRequest(connection, deviceID, "Command")) {
        const auto& [request, device] = *next;
        const std::string command = stringEntry(request, "Command");

        IMDValue::Dictionary answer;
        if (command == "GetDeviceRegistry") {
            if (device.registryError) {
                answer["Error"] = IMDValue(*device.registryError);
            } else {
                IMDValue::Array registry;
                for (const auto& companion : device.companions) {
                    registry.emplace_back(companion.udid);
                }
                registry.insert(registry.end(), device.extraRegistryEntries.begin(), device.extraRegistryEntries.end());
                answer["PairedDevicesArray"] = IMDValue(std::move(registry));
            }
        } else if (command == "GetValueFromRegistry") {
            const std::string udid = stringEntry(request, "GetValueGizmoUDIDKey");
            const std::string key = stringEntry(request, "GetValueKeyKey");
            const FakeCompanion* companion = nullptr;
            for (const auto& candidate : device.companions) {
                companion = candidate.udid == udid ? &candidate : companion;
            }
            if (companion == nullptr) {
                answer["Error"] = IMDValue("NoSuchWatch");
            } else if (companion->unsupportedKeys.count(key) != 0) {
                answer["Error"] = IMDValue("UnsupportedWatchKey");
            } else {
                IMDValue::Dictionary values;
                if (const auto* found = companion->values.find(key)) {
                    values[key] = *found;
                }
                answer["RetrievedValueDictionary"] = IMDValue(std::move(values));
            }
        } else {
            answer["Error"] = IMDValue("UnknownCommand");
        }
        if (!writeServiceMessage(connection, answer)) {
            return;
        }
    }
}

void FakeUsbmuxd::serveSpringboard(int connection, std::uint32_t deviceID) {
    while (auto next = nextRequest(connection, deviceID, "command")) {
        const auto& [request, device] = *next;
        const std::string command = stringEntry(request, "command");
        IMDValue::Dictionary answer;
        if (command == "getInterfaceOrientation") {
            answer["interfaceOrientation"] = IMDValue(static_cast<std::int64_t>(device.interfaceOrientation));
        } else if (command == "getWallpaperPreviewImage" && device.wallpaperPNG) {
            answer["pngData"] = IMDValue(*device.wallpaperPNG);
        }
        if (!writeServiceMessage(connection, answer)) {
            return;
        }
    }
}

} // namespace WexIMD::Testing
