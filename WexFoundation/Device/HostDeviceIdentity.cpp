#include "WexFoundation/Device/HostDeviceIdentity.hpp"

#include "WexFoundation/Records/Hasher.hpp"

std::size_t std::hash<WexFoundation::HostDeviceIdentity>::operator()(
    const WexFoundation::HostDeviceIdentity& identity) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(identity.id, identity.productType, identity.modelCode, identity.marketingName,
                   identity.localizedMarketingName, identity.colorCode, identity.userGivenName);
    return hasher.finalize();
}
