#pragma once

// Whether this computer's Wi-Fi radio is powered, which interface is the
// default one, and switching it on.
//
// - NetworkManager (system bus): on when "WirelessEnabled" and
//   "WirelessHardwareEnabled" hold and a device of "DeviceType" 2 exists; the
//   default interface is the first such device's "Interface"; a change of
//   those properties or of the device list is a power change for that name.
//   enable() sets "WirelessEnabled" (a refusal, polkit's included, throws).
// - Without NetworkManager: the kernel's radio switches (rfkill entries of
//   type "wlan", soft and hard) and the interfaces with a "wireless" folder,
//   read on request and every 30 s; enable() throws.
//
// GUARANTEES
// - state() asks afresh and never throws. Observers run on the queue given
//   at creation (the main queue when none), one change at a time; the token
//   ends the registration.
//
//   auto wifi = WiFiPower::make();
//   auto token = wifi->observePowerChanges([&](const std::string& name) { reload(); });

#include "platform/dispatch/Clock.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::dispatch {
class DispatchQueue;
}

namespace platform::network {

class NetworkError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct WiFiState {
    bool poweredOn = false;
    // The default Wi-Fi interface; none without one.
    std::optional<std::string> interfaceName;
    friend bool operator==(const WiFiState&, const WiFiState&) = default;
};

class WiFiPower {
public:
    virtual ~WiFiPower() = default;

    virtual WiFiState state() const = 0;
    // Each power change, with the default interface's name (empty without one).
    [[nodiscard]] virtual WexBase::Cancellable observePowerChanges(std::function<void(const std::string&)> observer) = 0;
    // Asks for the radio to be switched on. Throws NetworkError when refused
    // or impossible.
    virtual void enable() = 0;
    // Whether enable() can work at all here (false for the kernel's trees:
    // only NetworkManager switches the radio on).
    virtual bool canEnable() const { return true; }

    struct Options {
        // Events on this queue; the main queue when null.
        const platform::dispatch::DispatchQueue* queue = nullptr;
        // The kernel's trees, for the fallback.
        std::filesystem::path rfkillRoot = "/sys/class/rfkill";
        std::filesystem::path netRoot = "/sys/class/net";
        // The fallback's re-reading period, on this clock (steady when null).
        std::chrono::milliseconds pollInterval = std::chrono::seconds(30);
        platform::dispatch::Clock* clock = nullptr;
    };
    // NetworkManager when it owns its name on the system bus, else the kernel's trees.
    static std::shared_ptr<WiFiPower> make(const Options& options);
    // The kernel's trees alone.
    static std::shared_ptr<WiFiPower> makeKernel(const Options& options);
};

} // namespace platform::network
