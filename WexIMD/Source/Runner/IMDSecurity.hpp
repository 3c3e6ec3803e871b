#pragma once

// The requirement that guards both edges of the mobile-device layer (the
// service and its clients accept only peers that meet it) and the check made
// before a server executable is run.
//
// Linux has no code signatures: an executable meets the requirement through
// the identity the build records in it (platform::identity::ExecutableIdentity),
// and "anchor apple generic" means it belongs to this installation. A server
// executable may be run only when its real path lies in the server folder, it
// is owned by root or this user, neither it nor any folder above it is
// writable by group or others, and its recorded identity meets the
// requirement.

#include "WexIMD/Source/Support/IMDError.hpp"

#include <cstdint>
#include <filesystem>
#include <string>

namespace WexIMD {

// Statuses of the checks, the platform's code-signing values.
inline constexpr std::int32_t kIMDSecurityStatusRequirementFailed = -67050;
inline constexpr std::int32_t kIMDSecurityStatusRequirementInvalid = -67052;
inline constexpr std::int32_t kIMDSecurityStatusUnsigned = -67062;
inline constexpr std::int32_t kIMDSecurityStatusCodeNotFound = -67068;

// "anchor apple generic and certificate leaf[subject.OU] = "<team>" and
// info["CFBundleVersion"] >= "<build>"": this build's team and build number.
// Made once; the same text on every call.
const std::string& IMDSecurityServiceCodeSigningRequirement();

// 0 when the executable at path (its recorded identity) meets the
// requirement text; isInstalled answers the anchor clause. Otherwise a
// status, with the reason in *reasonOut when given.
std::int32_t IMDSecurityCheckCodeAgainstRequirement(const std::filesystem::path& executable, bool isInstalled,
                                                    const std::string& requirementText, std::string* reasonOut);

// 0 when the executable may be run as a server of serverFolder; otherwise a
// status with a "Security violation" error in *errorOut.
std::int32_t IMDSecurityCheckServiceCanInvokeBinary(const std::filesystem::path& executable,
                                                    const std::filesystem::path& serverFolder, IMDError* errorOut);
// The same for this installation's server folder (IMDServerBundle::main()).
std::int32_t IMDSecurityCheckServiceCanInvokeBinary(const std::filesystem::path& executable, IMDError* errorOut);

} // namespace WexIMD
