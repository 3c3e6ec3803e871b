#include "WexFoundation/Host/HostDeviceSFSymbol.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

namespace WexFoundation {

HostDeviceSFSymbol::HostDeviceSFSymbol(const platform::host::HostInfo& host) {
    const platform::log::Logger log(BuildIdentity::identifier("WexFoundation"), "HostDeviceSFSymbol");
    const auto kind = host.chassisKind();
    if (!kind) {
        log.debug("No chassis type names this computer's kind; no device symbol");
        return;
    }
    systemImageName_ = *kind == platform::host::ChassisKind::laptop ? "laptopcomputer" : "desktopcomputer";
    log.notice("Resolved current device system image name: " + *systemImageName_);
}

const HostDeviceSFSymbol& HostDeviceSFSymbol::shared() {
    static const HostDeviceSFSymbol instance(platform::host::HostInfo::system());
    return instance;
}

} // namespace WexFoundation
