/*
 * Translates both ways between D-Bus error names and the codes callers branch on, using a single
 * constant table searched from top to bottom. Several names may share a code, so going from name
 * to code loses detail that the kept name preserves, while going from code to name takes the
 * earliest matching row. A code or name without a row ends as `other` or as an empty name instead
 * of failing.
 */
#include "platform/bluetooth/BluezCallError.hpp"

#include <utility>

namespace platform::bluetooth {

namespace {

// Both members are compile-time constants: the views point at string literals, so a view handed
// out by dbusName() stays valid for the whole run of the program.
struct Known {
    std::string_view name;
    BluezCallError::Code code;
};

// The first row of a code is the name dbusName() gives for it.
constexpr Known kKnown[] = {
    {"org.bluez.Error.NotReady", BluezCallError::Code::notReady},
    {"org.bluez.Error.Failed", BluezCallError::Code::failed},
    {"org.bluez.Error.Rejected", BluezCallError::Code::rejected},
    {"org.bluez.Error.InProgress", BluezCallError::Code::inProgress},
    {"org.bluez.Error.NotAuthorized", BluezCallError::Code::notAuthorized},
    // The bus's policy refused the call before BlueZ saw it.
    {"org.freedesktop.DBus.Error.AccessDenied", BluezCallError::Code::notAuthorized},
    {"org.bluez.Error.NotPermitted", BluezCallError::Code::notPermitted},
    {"org.bluez.Error.DoesNotExist", BluezCallError::Code::doesNotExist},
    {"org.freedesktop.DBus.Error.UnknownObject", BluezCallError::Code::doesNotExist},
    {"org.bluez.Error.AlreadyExists", BluezCallError::Code::alreadyExists},
    {"org.freedesktop.DBus.Error.NoReply", BluezCallError::Code::timedOut},
    {"org.freedesktop.DBus.Error.Timeout", BluezCallError::Code::timedOut},
    {"org.freedesktop.DBus.Error.TimedOut", BluezCallError::Code::timedOut},
    {"org.bluez.Error.NotConnected", BluezCallError::Code::notConnected},
    {"org.bluez.Error.AlreadyConnected", BluezCallError::Code::alreadyConnected},
    {"org.bluez.Error.NotSupported", BluezCallError::Code::notSupported},
    {"org.bluez.Error.NotAvailable", BluezCallError::Code::notAvailable},
    {"org.bluez.Error.InvalidArguments", BluezCallError::Code::invalidArguments},
    {"org.bluez.Error.InvalidOffset", BluezCallError::Code::invalidOffset},
    {"org.bluez.Error.InvalidValueLength", BluezCallError::Code::invalidValueLength},
    {"org.bluez.Error.AuthenticationFailed", BluezCallError::Code::authenticationFailed},
    {"org.bluez.Error.AuthenticationCanceled", BluezCallError::Code::authenticationCanceled},
    {"org.bluez.Error.AuthenticationRejected", BluezCallError::Code::authenticationRejected},
    {"org.bluez.Error.AuthenticationTimeout", BluezCallError::Code::authenticationTimeout},
    {"org.bluez.Error.ConnectionAttemptFailed", BluezCallError::Code::connectionAttemptFailed},
    {"org.bluez.Error.Canceled", BluezCallError::Code::canceled},
};

} // namespace

// The received name is kept even when its row is an alias.
// "org.freedesktop.DBus.Error.UnknownObject" gives doesNotExist with that name, which does not
// equal withCode(doesNotExist), because the defaulted comparison includes the name. Compare codes
// to test for a kind of failure.
BluezCallError BluezCallError::fromDBusName(std::string name) {
    for (const auto& known : kKnown) {
        if (known.name == name) return {known.code, std::move(name)};
    }
    return {Code::other, std::move(name)};
}

// Moving rows can change what is sent to BlueZ: timedOut has three rows, and NoReply is returned
// only because it stands first.
std::string_view BluezCallError::dbusName(Code code) {
    for (const auto& known : kKnown) {
        if (known.code == code) return known.name;
    }
    // Reached for `other`, which has no row; withCode(Code::other) therefore carries an empty
    // name.
    return {};
}

BluezCallError BluezCallError::withCode(Code code) { return {code, std::string(dbusName(code))}; }

} // namespace platform::bluetooth
