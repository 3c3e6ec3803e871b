#include "WexCore/Discovery/BluetoothStateManager.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexCore {

namespace le = platform::bluetooth::le;

std::string description(BluetoothStateManager::PowerState state) {
    switch (state) {
    case BluetoothStateManager::PowerState::notSupported: return "notSupported";
    case BluetoothStateManager::PowerState::permissionDenied: return "permissionDenied";
    case BluetoothStateManager::PowerState::on: return "on";
    case BluetoothStateManager::PowerState::off: return "off";
    }
    return "off";
}

std::string description(BluetoothStateManager::PermissionState state) {
    switch (state) {
    case BluetoothStateManager::PermissionState::notSupported: return "notSupported";
    case BluetoothStateManager::PermissionState::granted: return "granted";
    case BluetoothStateManager::PermissionState::denied: return "denied";
    }
    return "denied";
}

BluetoothStateManager::BluetoothStateManager(Options options)
    : options_(std::move(options)), logger_(CoreDiskLog::bluetooth().prefixed("StateManager")) {}

BluetoothStateManager::~BluetoothStateManager() {
    // The token ends the backend observation before the members it reaches go.
    centralManager_.setValue(nullptr);
}

void BluetoothStateManager::activate() {
    if (!options_.mayActivate()) return;
    const bool wasActive = isActive_.withLock([](bool& active) { return std::exchange(active, true); });
    if (wasActive) return;
    logger_.log("Activate");
    follow(options_.makeBackend());
}

void BluetoothStateManager::requestPermission(std::function<void(PermissionState)> callback) {
    const auto current = currentPermissionState();
    const char* authorization = !current                                ? "notDetermined"
                                : *current == PermissionState::denied ? "denied"
                                                                       : "allowedAlways";
    logger_.log(std::string("requestPermission with current permission: ") + authorization);
    permissionRequestCallback_.setValue(std::move(callback));
    follow(options_.makeBackend());
}

void BluetoothStateManager::follow(std::shared_ptr<le::Central> backend) {
    auto following = std::make_shared<Following>();
    following->backend = std::move(backend);
    if (following->backend) {
        following->token = following->backend->observeState([this, queue = options_.queue](le::CentralState state) {
            queue.async([this, state] { centralDidUpdateState(state); });
        });
    }
    // The earlier backend, if any, is replaced (and its observation ended).
    centralManager_.setValue(std::move(following));
}

void BluetoothStateManager::centralDidUpdateState(le::CentralState state) {
    logger_.log("Central state: " + le::rawValue(state));
    lastState_.setValue(state);
    std::optional<PowerState> power;
    std::optional<PermissionState> permission;
    switch (state) {
    case le::CentralState::unknown: break;  // not yet known: no power state, no answer
    case le::CentralState::resetting:
    case le::CentralState::poweredOn:
        power = PowerState::on;
        permission = PermissionState::granted;
        break;
    case le::CentralState::unsupported:
        power = PowerState::notSupported;
        permission = PermissionState::notSupported;
        break;
    case le::CentralState::unauthorized:
        power = PowerState::permissionDenied;
        permission = PermissionState::denied;
        break;
    case le::CentralState::poweredOff:
        power = PowerState::off;
        permission = PermissionState::granted;
        break;
    }
    const bool changed = powerState_.withLock([&](std::optional<PowerState>& stored) {
        if (stored == power) return false;
        stored = power;
        return true;
    });
    if (changed) powerStateChanges_.send(power);
    if (permission) permissionRequestCallback_.value()(*permission);
}

WexBase::Cancellable BluetoothStateManager::observePowerState(
    std::function<void(const std::optional<PowerState>&)> observer) const {
    return powerStateChanges_.sink(std::move(observer));
}

bool BluetoothStateManager::isAuthorized() const { return lastState_.value() != le::CentralState::unauthorized; }

std::optional<BluetoothStateManager::PermissionState> BluetoothStateManager::currentPermissionState() const {
    const auto last = lastState_.value();
    if (!last || *last == le::CentralState::unknown) return std::nullopt;
    return *last == le::CentralState::unauthorized ? PermissionState::denied : PermissionState::granted;
}

std::optional<std::string> BluetoothStateManager::alertMessage(PermissionState state) const {
    switch (state) {
    case PermissionState::granted: return std::nullopt;
    case PermissionState::denied: return WexFoundation::LocalizedStrings::loc_BluetoothPermissionErrorDenied();
    case PermissionState::notSupported:
        if (options_.isVirtualMachine()) {
            logger_.log("Ignoring notSupported state: running in a virtual machine");
            return std::nullopt;
        }
        return WexFoundation::LocalizedStrings::loc_BluetoothPermissionErrorUnsupported();
    }
    return std::nullopt;
}

} // namespace WexCore
