#pragma once

// The app group every process of the product shares: its identifier and its
// defaults suite, through which other subsystems read and write app-group
// settings.

#include "platform/defaults/Defaults.hpp"
#include "WexBase/SharedInstance.hpp"

#include <string>

namespace WexFoundation {

// The signing team, ".group.", the vendor prefix and the product word
// (BuildIdentity::appGroupIdentifier()); names the shared container folder
// and the shared defaults suite.
const std::string& wexloAppGroupIdentifier();

// The defaults suite of the app group, created on first use and kept for the
// life of the process; the process's standard defaults, without a message,
// when the suite cannot be opened. Under a test override, the overriding
// object (valid while the override lasts).
platform::defaults::Defaults& wexloGroupDefaults();

// The seam behind wexloGroupDefaults(): tests install a suite in their own
// folder with install(), so no test depends on which test opened
// the process-wide suite first.
WexBase::SharedInstance<platform::defaults::Defaults>& wexloGroupDefaultsInstance();

} // namespace WexFoundation
