#pragma once

// Whether Bluetooth LE can be used: the radio's power state as the LE backend
// reports it, and whether this program may use Bluetooth. Linux has no
// per-application Bluetooth permission: it counts as granted unless BlueZ or
// the bus refuses us (the backend's unauthorized state).
//
// GUARANTEES
// - activate() does something only in the helper or the debug application,
//   and once; requestPermission() makes a new backend observation each time.
// - State updates, the permission callback and the power-state observers
//   run on the queue given at creation.
// - The backend's start-up "unknown" state means "not yet known": the power
//   state stays absent and the permission callback is not called for it.
//
// - Work it queued holds the manager by reference: its owner keeps it until
//   its queue's pending items have run.
//
//   BluetoothStateManager manager({.makeBackend = makeBackend, .queue = mainQueue(),
//                                  .mayActivate = mayActivate, .isVirtualMachine = isVirtualMachine});
//   manager.activate();
//   auto token = manager.observePowerState([](auto state) { ... });

#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/bluetooth/le/Central.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexCore {

class BluetoothStateManager {
public:
    enum class PowerState { notSupported, permissionDenied, on, off };
    enum class PermissionState { notSupported, granted, denied };

    struct Options {
        // Makes the backend whose state is followed; called by activate() and
        // requestPermission().
        std::function<std::shared_ptr<platform::bluetooth::le::Central>()> makeBackend;
        platform::dispatch::DispatchQueue queue;
        // Whether this process may activate (the helper or the debug application).
        std::function<bool()> mayActivate;
        std::function<bool()> isVirtualMachine;
    };

    explicit BluetoothStateManager(Options options);
    ~BluetoothStateManager();

    void activate();
    std::optional<PowerState> powerState() const { return powerState_.value(); }
    // Each change of the power state.
    WexBase::Cancellable observePowerState(std::function<void(const std::optional<PowerState>&)> observer) const;

    bool isAuthorized() const;
    // granted, or denied when BlueZ refused us; none before the first state.
    std::optional<PermissionState> currentPermissionState() const;
    void requestPermission(std::function<void(PermissionState)> callback);

    // The alert text of a permission state; none for granted, and for
    // notSupported under a hypervisor (logged each time).
    std::optional<std::string> alertMessage(PermissionState state) const;

    // The state update of the backend (runs on the queue).
    void centralDidUpdateState(platform::bluetooth::le::CentralState state);

private:
    void follow(std::shared_ptr<platform::bluetooth::le::Central> backend);

    const Options options_;
    const WexFoundation::DiskLog logger_;
    WexFoundation::ThreadSafe<bool> isActive_{false};
    WexFoundation::ThreadSafe<std::optional<PowerState>> powerState_{};
    WexFoundation::ThreadSafe<std::optional<platform::bluetooth::le::CentralState>> lastState_{};
    WexFoundation::Subject<std::optional<PowerState>> powerStateChanges_;
    WexFoundation::ThreadSafe<std::function<void(PermissionState)>> permissionRequestCallback_{
        std::function<void(PermissionState)>([](PermissionState) {})};
    struct Following {
        std::shared_ptr<platform::bluetooth::le::Central> backend;
        WexBase::Cancellable token;
    };
    WexFoundation::ThreadSafe<std::shared_ptr<Following>> centralManager_{};
};

std::string description(BluetoothStateManager::PowerState state);
std::string description(BluetoothStateManager::PermissionState state);

} // namespace WexCore
