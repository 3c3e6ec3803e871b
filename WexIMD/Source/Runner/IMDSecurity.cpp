#include "WexIMD/Source/Runner/IMDSecurity.hpp"

#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "platform/identity/CodeRequirement.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileSystem.hpp"

#include "wexlo/BuildSettings.hpp"

#include <fmt/format.h>

#include <optional>

namespace WexIMD {

namespace fs = std::filesystem;

namespace {

// Why the file at path (a real path) or a folder above it could be replaced
// by someone else; nullopt when it cannot. A folder that others may write to
// is safe only when it is sticky (like /tmp) and what lies below it on the
// path is root's or ours: others cannot rename or remove that.
std::optional<std::string> unsafeOwnershipReason(const fs::path& path) {
    const uid_t self = platform::posix::effectiveUserID();
    uid_t ownerBelow = self;
    for (fs::path current = path;; current = current.parent_path()) {
        const auto examined = platform::posix::tryFileStatus(current, platform::posix::FollowLinks::no);
        if (!examined) return fmt::format("{} cannot be examined", current.string());
        const struct stat& status = *examined;
        if (current == path && status.st_uid != 0 && status.st_uid != self) {
            return fmt::format("{} is owned by user {}", current.filename().string(), status.st_uid);
        }
        const bool sharedButSticky = current != path && (status.st_mode & S_ISVTX) != 0 &&
                                     (ownerBelow == 0 || ownerBelow == self);
        if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sharedButSticky) {
            return fmt::format("{} is writable by group or others", current.string());
        }
        ownerBelow = status.st_uid;
        if (current == current.parent_path()) break;
    }
    return std::nullopt;
}

IMDError securityViolation(std::int32_t status, const std::string& reason, const fs::path& executable) {
    return IMDErrorCreateWithInfo(
        status, {{"NSLocalizedDescription", "Security violation"},
                 {kIMDFailureReasonKey, reason},
                 {"NSLocalizedFailure",
                  fmt::format("Failed to verify code signature of {}. Please make sure the app has not been "
                              "modified by you or some other app on your system.",
                              executable.filename().string())}});
}

} // namespace

const std::string& IMDSecurityServiceCodeSigningRequirement() {
    // The build number is this build's own: executables of an older build
    // fail the requirement.
    static const std::string text =
        fmt::format("anchor apple generic and certificate leaf[subject.OU] = \"{}\" and "
                    "info[\"CFBundleVersion\"] >= \"{}\"",
                    wexlo::build::teamIdentifier, wexlo::build::buildNumber);
    return text;
}

std::int32_t IMDSecurityCheckCodeAgainstRequirement(const fs::path& executable, bool isInstalled,
                                                    const std::string& requirementText, std::string* reasonOut) {
    auto fail = [&](std::int32_t status, std::string reason) {
        if (reasonOut != nullptr) *reasonOut = std::move(reason);
        return status;
    };
    const auto requirement = platform::identity::CodeRequirement::parse(requirementText);
    if (!requirement) return fail(kIMDSecurityStatusRequirementInvalid, "The code requirement is not valid.");
    const auto identity = platform::identity::ExecutableIdentity::read(executable);
    if (!identity) return fail(kIMDSecurityStatusUnsigned, "The code carries no build identity.");
    if (!requirement->isSatisfiedBy(*identity, isInstalled)) {
        return fail(kIMDSecurityStatusRequirementFailed, "The code does not satisfy the code requirement.");
    }
    return 0;
}

std::int32_t IMDSecurityCheckServiceCanInvokeBinary(const fs::path& executable, const fs::path& serverFolder,
                                                    IMDError* errorOut) {
    auto fail = [&](std::int32_t status, const std::string& reason) {
        if (errorOut != nullptr) *errorOut = securityViolation(status, reason, executable);
        return status;
    };
    std::error_code error;
    const fs::path real = fs::canonical(executable, error);
    if (error || !fs::is_regular_file(real, error)) {
        return fail(kIMDSecurityStatusCodeNotFound,
                    fmt::format("The code at {} cannot be found.", executable.filename().string()));
    }
    const fs::path folder = fs::canonical(serverFolder, error);
    if (error || !platform::identity::pathLiesInside(real, folder)) {
        return fail(kIMDSecurityStatusRequirementFailed, "The code lies outside the server folder.");
    }
    if (auto reason = unsafeOwnershipReason(real)) return fail(kIMDSecurityStatusRequirementFailed, *reason);
    std::string reason;
    const std::int32_t status =
        IMDSecurityCheckCodeAgainstRequirement(real, true, IMDSecurityServiceCodeSigningRequirement(), &reason);
    if (status != 0) return fail(status, reason);
    return 0;
}

std::int32_t IMDSecurityCheckServiceCanInvokeBinary(const fs::path& executable, IMDError* errorOut) {
    return IMDSecurityCheckServiceCanInvokeBinary(executable, IMDServerBundle::main().directory, errorOut);
}

} // namespace WexIMD
