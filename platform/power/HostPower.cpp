/*
 * Answers questions about the computer's power by reading single D-Bus properties, with the
 * kernel's supplies as the second choice for the power source alone. Each property read opens its
 * own bus connection and turns every sdbus error into an empty optional, so callers see only
 * "known" or "not known". The profile and lid questions have no kernel counterpart and stay
 * unknown without the bus.
 */
#include "platform/power/HostPower.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <string>

namespace platform::power {

namespace {

// A property of an object on the system bus; none when the bus, the service
// or the property is not there, or the answer is late or of another type.
template <class T>
std::optional<T> systemBusProperty(const char* service, const char* path, const char* interface, const char* property,
                                   std::chrono::milliseconds timeout) {
    try {
        auto connection = sdbus::createSystemBusConnection();
        auto proxy = sdbus::createProxy(*connection, service, path);
        sdbus::Variant value;
        proxy->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout))
            .withArguments(std::string(interface), std::string(property))
            .storeResultsTo(value);
        // Get returns a variant, so a service may answer with another type; that counts as no
        // answer.
        if (!value.containsValueOfType<T>()) return std::nullopt;
        return value.get<T>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<PowerSourceType> HostPower::providingPowerSource() const {
    if (options_.useSystemBus) {
        const auto onBattery = systemBusProperty<bool>("org.freedesktop.UPower", "/org/freedesktop/UPower",
                                                       "org.freedesktop.UPower", "OnBattery", options_.busTimeout);
        // Tests for an answer first and its value second: an OnBattery of false is an answer and
        // gives acPower without a look at the kernel's supplies.
        if (onBattery) return *onBattery ? PowerSourceType::battery : PowerSourceType::acPower;
    }
    const auto mains = PowerSupplies(options_.powerSupplyRoot).mainsOnline();
    if (!mains) return std::nullopt;
    return *mains ? PowerSourceType::acPower : PowerSourceType::battery;
}

std::optional<std::string> HostPower::activePowerProfile() const {
    if (!options_.useSystemBus) return std::nullopt;
    return systemBusProperty<std::string>("net.hadess.PowerProfiles", "/net/hadess/PowerProfiles",
                                          "net.hadess.PowerProfiles", "ActiveProfile", options_.busTimeout);
}

std::optional<bool> HostPower::isLidClosed() const {
    if (!options_.useSystemBus) return std::nullopt;
    return systemBusProperty<bool>("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower",
                                   "LidIsClosed", options_.busTimeout);
}

// An empty optional never equals a string, so an unknown profile gives false.
bool HostPower::isLowPowerModeEnabled() const { return activePowerProfile() == "power-saver"; }

} // namespace platform::power
