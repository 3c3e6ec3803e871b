#pragma once

// The symbol name of this computer's icon, for the device-icon selection:
// "laptopcomputer" or "desktopcomputer" from the DMI chassis type; absent
// when the chassis says neither (servers, virtual machines, no DMI).

#include "platform/host/HostInfo.hpp"

#include <optional>
#include <string>

namespace WexFoundation {

class HostDeviceSFSymbol {
public:
    // The one instance of the process, resolved on first use. It keeps its
    // factory: a fact of this computer, read once, that runs nothing.
    static const HostDeviceSFSymbol& shared();
    // Resolves from the given host (tests).
    explicit HostDeviceSFSymbol(const platform::host::HostInfo& host);

    const std::optional<std::string>& systemImageName() const { return systemImageName_; }

private:
    std::optional<std::string> systemImageName_;
};

} // namespace WexFoundation
