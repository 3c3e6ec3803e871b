#pragma once

// Why the pairing manager's discovery transport stopped. The manager stops
// publishing, browsing and its connections before it reports one.
//
// - localNetworkUnavailable: no mDNS daemon, or no system bus to reach it.
// - invalidConfiguration: the configuration entries that are missing or
//   invalid, by name (never an empty list).
// - discoveryFailed: a browse, resolve, bind or listen error, as its text.

#include <string>
#include <variant>
#include <vector>

namespace WexUI {

class HostSwapPairingTransportFailure {
public:
    struct LocalNetworkUnavailable {
        friend bool operator==(const LocalNetworkUnavailable&, const LocalNetworkUnavailable&) = default;
    };
    struct InvalidConfiguration {
        std::vector<std::string> missingEntries;
        friend bool operator==(const InvalidConfiguration&, const InvalidConfiguration&) = default;
    };
    struct DiscoveryFailed {
        std::string errorText;
        friend bool operator==(const DiscoveryFailed&, const DiscoveryFailed&) = default;
    };
    using Case = std::variant<LocalNetworkUnavailable, InvalidConfiguration, DiscoveryFailed>;

    static HostSwapPairingTransportFailure localNetworkUnavailable() { return {LocalNetworkUnavailable{}}; }
    // An empty list names the unnamed entry "<unknown>", so the list is never empty.
    static HostSwapPairingTransportFailure invalidConfiguration(std::vector<std::string> missingEntries);
    static HostSwapPairingTransportFailure discoveryFailed(std::string errorText) {
        return {DiscoveryFailed{std::move(errorText)}};
    }

    const Case& value() const { return value_; }
    template <class T>
    const T* as() const { return std::get_if<T>(&value_); }
    // For logs: the case name and its value.
    std::string description() const;

    friend bool operator==(const HostSwapPairingTransportFailure&, const HostSwapPairingTransportFailure&) = default;

private:
    HostSwapPairingTransportFailure(Case value) : value_(std::move(value)) {}
    Case value_;
};

} // namespace WexUI
