/*
 * Defines the Host Swap subsystem name, built during static initialisation.
 */
#include "WexCore/HostSwap/HostSwapLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

const std::string kHostSwapSubsystemName = WexBase::BuildIdentity::identifier("Wexlo.HostSwap");

} // namespace WexCore
