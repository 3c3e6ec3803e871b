#include "WexIMD/Source/Server/IMDLibimobiledeviceAccess.hpp"

#include "WexIMD/Source/Support/IMDRawPlist.hpp"

#include "WexBase/UnfairLock.hpp"

#include <libimobiledevice/companion_proxy.h>
#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>
#include <libimobiledevice/property_list_service.h>
#include <libimobiledevice/sbservices.h>
#include <libimobiledevice/service.h>
#include <usbmuxd.h>

#include <cstdlib>

namespace WexIMD {

namespace {

// A device's value taken into valueOut on success; one beyond the servers'
// limits (IMDValueFromRawPlist) fails as a broken property list.
template <class Status>
Status receiveValue(plist_t node, Status status, Status success, Status broken, IMDValue& valueOut) {
    if (status != success) {
        return status;
    }
    auto value = IMDValueFromRawPlist(node);
    if (!value) {
        return broken;
    }
    valueOut = std::move(*value);
    return status;
}

class LockdownClient final : public IMDLockdownClient {
public:
    explicit LockdownClient(lockdownd_client_t client) : client_(client) {}
    ~LockdownClient() override { lockdownd_client_free(client_); }

    IMDStatus getValue(const char* domain, const char* key, IMDValue& valueOut) override {
        plist_t value = nullptr;
        const auto status = lockdownd_get_value(client_, domain, key, &value);
        const IMDRawPlist owner(value);
        return receiveValue(value, status, LOCKDOWN_E_SUCCESS, LOCKDOWN_E_PLIST_ERROR, valueOut);
    }

    IMDStatus setValue(const char* domain, const char* key, const IMDValue& value) override {
        auto node = IMDRawPlistFromValue(value);
        if (!node) {
            return LOCKDOWN_E_INVALID_ARG;
        }
        // The library takes the value over.
        return lockdownd_set_value(client_, domain, key, node.release());
    }

    IMDStatus pair() override { return lockdownd_pair(client_, nullptr); }
    IMDStatus unpair() override { return lockdownd_unpair(client_, nullptr); }
    IMDStatus goodbye() override { return lockdownd_goodbye(client_); }

private:
    lockdownd_client_t client_;
};

class CompanionProxyClient final : public IMDCompanionProxyClient {
public:
    explicit CompanionProxyClient(companion_proxy_client_t client) : client_(client) {}
    ~CompanionProxyClient() override { companion_proxy_client_free(client_); }

    IMDStatus getDeviceRegistry(IMDValue& registryOut) override {
        plist_t registry = nullptr;
        const auto status = companion_proxy_get_device_registry(client_, &registry);
        const IMDRawPlist owner(registry);
        return receiveValue(registry, status, COMPANION_PROXY_E_SUCCESS, COMPANION_PROXY_E_PLIST_ERROR, registryOut);
    }

    IMDStatus getValueFromRegistry(const std::string& companion, const std::string& key,
                                   IMDValue& valueOut) override {
        plist_t value = nullptr;
        const auto status =
            companion_proxy_get_value_from_registry(client_, companion.c_str(), key.c_str(), &value);
        const IMDRawPlist owner(value);
        return receiveValue(value, status, COMPANION_PROXY_E_SUCCESS, COMPANION_PROXY_E_PLIST_ERROR, valueOut);
    }

private:
    companion_proxy_client_t client_;
};

class PropertyListService final : public IMDPropertyListService {
public:
    explicit PropertyListService(property_list_service_client_t client) : client_(client) {}
    ~PropertyListService() override { property_list_service_client_free(client_); }

    IMDStatus sendBinary(const IMDValue& message) override {
        const auto node = IMDRawPlistFromValue(message);
        if (!node) {
            return PROPERTY_LIST_SERVICE_E_INVALID_ARG;
        }
        return property_list_service_send_binary_plist(client_, node.get());
    }

    IMDStatus receive(IMDValue& messageOut, unsigned timeoutMilliseconds) override {
        plist_t message = nullptr;
        const auto status = property_list_service_receive_plist_with_timeout(client_, &message, timeoutMilliseconds);
        const IMDRawPlist owner(message);
        return receiveValue(message, status, PROPERTY_LIST_SERVICE_E_SUCCESS, PROPERTY_LIST_SERVICE_E_PLIST_ERROR,
                            messageOut);
    }

private:
    property_list_service_client_t client_;
};

// The constructor the service factory calls once the service runs.
int32_t newPropertyListServiceClient(idevice_t device, lockdownd_service_descriptor_t descriptor,
                                     void** clientOut) {
    *clientOut = nullptr;
    if (device == nullptr || descriptor == nullptr || descriptor->port == 0) {
        return PROPERTY_LIST_SERVICE_E_INVALID_ARG;
    }
    property_list_service_client_t client = nullptr;
    const auto status = property_list_service_client_new(device, descriptor, &client);
    if (status == PROPERTY_LIST_SERVICE_E_SUCCESS) {
        *clientOut = client;
    }
    return status;
}

class Device final : public IMDDevice {
public:
    explicit Device(idevice_t device) : device_(device) {}
    ~Device() override { idevice_free(device_); }

    std::optional<std::string> udid() override {
        char* udid = nullptr;
        if (idevice_get_udid(device_, &udid) != IDEVICE_E_SUCCESS || udid == nullptr) {
            std::free(udid);
            return std::nullopt;
        }
        std::string text(udid);
        std::free(udid);
        return text;
    }

    bool hasPairRecord() override {
        const auto identifier = udid();
        if (!identifier) {
            return false;
        }
        char* record = nullptr;
        std::uint32_t size = 0;
        const int result = usbmuxd_read_pair_record(identifier->c_str(), &record, &size);
        // The record holds keys: it is only checked for presence, never kept.
        std::free(record);
        return result == 0 && size > 0;
    }

    IMDStatus newLockdownClient(bool handshake, const std::string& label,
                                std::unique_ptr<IMDLockdownClient>& clientOut) override {
        lockdownd_client_t client = nullptr;
        lockdownd_error_t status;
        if (handshake) {
            // The library's handshake pairs by itself when there is no record;
            // only the pairing server may pair.
            if (!hasPairRecord()) {
                return LOCKDOWN_E_MISSING_PAIR_RECORD;
            }
            status = lockdownd_client_new_with_handshake(device_, &client, label.c_str());
        } else {
            status = lockdownd_client_new(device_, &client, label.c_str());
        }
        if (status == LOCKDOWN_E_SUCCESS) {
            clientOut = std::make_unique<LockdownClient>(client);
        } else if (client != nullptr) {
            lockdownd_client_free(client);
        }
        return status;
    }

    IMDStatus startCompanionProxy(const std::string& label,
                                  std::unique_ptr<IMDCompanionProxyClient>& clientOut) override {
        companion_proxy_client_t client = nullptr;
        const auto status = companion_proxy_client_start_service(device_, &client, label.c_str());
        if (status == COMPANION_PROXY_E_SUCCESS) {
            clientOut = std::make_unique<CompanionProxyClient>(client);
        } else if (client != nullptr) {
            companion_proxy_client_free(client);
        }
        return status;
    }

    IMDStatus startSpringboardServices(const std::string& label,
                                       std::unique_ptr<IMDPropertyListService>& clientOut) override {
        void* client = nullptr;
        constexpr int32_t kNotReached = INT32_MIN;
        int32_t constructorStatus = kNotReached;
        service_client_factory_start_service(device_, SBSERVICES_SERVICE_NAME, &client, label.c_str(),
                                             newPropertyListServiceClient, &constructorStatus);
        if (constructorStatus == kNotReached) {
            return PROPERTY_LIST_SERVICE_E_UNKNOWN_ERROR;
        }
        if (constructorStatus == PROPERTY_LIST_SERVICE_E_SUCCESS && client != nullptr) {
            clientOut = std::make_unique<PropertyListService>(
                static_cast<property_list_service_client_t>(client));
        }
        return constructorStatus;
    }

private:
    idevice_t device_;
};

// The handler of libimobiledevice's event thread.
struct EventSubscription {
    WexBase::UnfairLock lock;
    IMDDeviceAccess::EventHandler handler WEX_GUARDED_BY(lock);
};

EventSubscription& eventSubscription() {
    static EventSubscription subscription;
    return subscription;
}

void deliverEvent(const idevice_event_t* event, void*) {
    if (event == nullptr) {
        return;
    }
    IMDDeviceEvent delivered{static_cast<int>(event->event), static_cast<int>(event->conn_type),
                             event->udid != nullptr ? event->udid : ""};
    IMDDeviceAccess::EventHandler handler;
    {
        auto& subscription = eventSubscription();
        const WexBase::UnfairLockGuard lock(subscription.lock);
        handler = subscription.handler;
    }
    if (handler) {
        handler(delivered);
    }
}

} // namespace

void IMDLibimobiledeviceAccess::setDebugLevel(int level) {
    idevice_set_debug_level(level);
    libusbmuxd_set_debug_level(level);
}

IMDStatus IMDLibimobiledeviceAccess::getDeviceList(std::vector<IMDDeviceListEntry>& devicesOut) {
    idevice_info_t* list = nullptr;
    int count = 0;
    const auto status = idevice_get_device_list_extended(&list, &count);
    if (status != IDEVICE_E_SUCCESS) {
        // The library answers "no device" when it cannot reach usbmuxd.
        return status == IDEVICE_E_NO_DEVICE ? kIMDMultiplexerUnavailable : status;
    }
    for (int index = 0; index < count && list != nullptr; ++index) {
        IMDDeviceListEntry entry;
        if (list[index]->udid != nullptr) {
            entry.udid = list[index]->udid;
        }
        entry.connection = static_cast<std::uint32_t>(list[index]->conn_type);
        devicesOut.push_back(std::move(entry));
    }
    idevice_device_list_extended_free(list);
    return IDEVICE_E_SUCCESS;
}

IMDStatus IMDLibimobiledeviceAccess::newDevice(const std::string& udid, int lookupOptions,
                                               std::unique_ptr<IMDDevice>& deviceOut) {
    idevice_t device = nullptr;
    const auto status =
        idevice_new_with_options(&device, udid.c_str(), static_cast<idevice_options>(lookupOptions));
    if (status == IDEVICE_E_SUCCESS) {
        deviceOut = std::make_unique<Device>(device);
    } else if (device != nullptr) {
        idevice_free(device);
    }
    return status;
}

IMDStatus IMDLibimobiledeviceAccess::subscribeEvents(EventHandler handler, WexBase::Cancellable& subscriptionOut) {
    {
        auto& subscription = eventSubscription();
        const WexBase::UnfairLockGuard lock(subscription.lock);
        subscription.handler = std::move(handler);
    }
    const auto unsubscribe = [] {
        idevice_event_unsubscribe();
        auto& subscription = eventSubscription();
        const WexBase::UnfairLockGuard lock(subscription.lock);
        subscription.handler = nullptr;
    };
    const IMDStatus status = idevice_event_subscribe(deliverEvent, nullptr);
    if (status == IDEVICE_E_SUCCESS) subscriptionOut = WexBase::Cancellable(unsubscribe);
    return status;
}

} // namespace WexIMD
