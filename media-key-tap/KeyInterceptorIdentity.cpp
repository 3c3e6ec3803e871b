/*
 * Derives the names and signing requirements of the host and of this process from two build
 * settings, the team identifier and the vendor prefix, so both sides agree if built with the same
 * values. The fixed strings are local statics, built once on first use, and the references
 * returned stay valid until static destruction.
 */
#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

namespace KeyInterceptor {

namespace {

// Both values are inserted unescaped, so neither may contain a double quote. With prefix P the
// host's text ends in: identifier "P.WexloHelper".
std::string requirement(const std::string& bundleIdentifier) {
    return "anchor apple generic and certificate leaf[subject.OU] = \"" + KeyInterceptorIdentity::teamIdentifier() +
           "\" and identifier \"" + bundleIdentifier + "\"";
}

} // namespace

const std::string& KeyInterceptorIdentity::teamIdentifier() {
    static const std::string value = wexlo::build::teamIdentifier;
    return value;
}

const std::string& KeyInterceptorIdentity::hostBundleIdentifier() {
    static const std::string value = std::string(wexlo::build::vendorPrefix) + ".WexloHelper";
    return value;
}

// The bus name equals the bundle identifier, so changing one moves the other.
const std::string& KeyInterceptorIdentity::hostMachServiceName() { return hostBundleIdentifier(); }

const std::string& KeyInterceptorIdentity::processBundleIdentifier() {
    static const std::string value = hostBundleIdentifier() + ".KeyInterceptor";
    return value;
}

const std::string& KeyInterceptorIdentity::processBundleRelativePath() {
    // Both programs are installed in libexec/wexlo.
    static const std::string value = "KeyInterceptor";
    return value;
}

const std::string& KeyInterceptorIdentity::hostCodeSigningRequirement() {
    static const std::string value = requirement(hostBundleIdentifier());
    return value;
}

const std::string& KeyInterceptorIdentity::processCodeSigningRequirement() {
    static const std::string value = requirement(processBundleIdentifier());
    return value;
}

// The suffix must bring its own leading dot; none is added here.
std::string KeyInterceptorIdentity::withVendorPrefix(const std::string& suffix) {
    return std::string(wexlo::build::vendorPrefix) + suffix;
}

} // namespace KeyInterceptor
