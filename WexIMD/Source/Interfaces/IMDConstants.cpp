#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include "wexlo/BuildSettings.hpp"

namespace WexIMD {

// Defined in this order, so each sub-domain is formed after the base domain.
const std::string kWexIMDErrorDomain = std::string(wexlo::build::vendorPrefix) + ".WexIMD";
const std::string kIMDDeviceErrorDomain = kWexIMDErrorDomain + ".Device";
const std::string kIMDLockdownErrorDomain = kWexIMDErrorDomain + ".Lockdown";
const std::string kIMDCompanionProxyErrorDomain = kWexIMDErrorDomain + ".CompanionProxy";
const std::string kIMDSBServicesErrorDomain = kWexIMDErrorDomain + ".SBServices";
const std::string kWexIMDServiceName = std::string(wexlo::build::vendorPrefix) + ".Wexlo.WexIMDService";

} // namespace WexIMD
