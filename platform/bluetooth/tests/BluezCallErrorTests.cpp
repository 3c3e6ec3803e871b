#include "platform/bluetooth/BluezCallError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using platform::bluetooth::BluezCallError;
using Code = BluezCallError::Code;

namespace {

// Every name BlueZ gives: calls in general, connections, GATT reads and
// writes, Device1.Pair, and the agent's answers.
const std::vector<std::pair<std::string, Code>> kBluezNames{
    {"org.bluez.Error.NotReady", Code::notReady},
    {"org.bluez.Error.Failed", Code::failed},
    {"org.bluez.Error.Rejected", Code::rejected},
    {"org.bluez.Error.InProgress", Code::inProgress},
    {"org.bluez.Error.NotAuthorized", Code::notAuthorized},
    {"org.bluez.Error.NotPermitted", Code::notPermitted},
    {"org.bluez.Error.DoesNotExist", Code::doesNotExist},
    {"org.bluez.Error.AlreadyExists", Code::alreadyExists},
    {"org.bluez.Error.NotConnected", Code::notConnected},
    {"org.bluez.Error.AlreadyConnected", Code::alreadyConnected},
    {"org.bluez.Error.NotSupported", Code::notSupported},
    {"org.bluez.Error.NotAvailable", Code::notAvailable},
    {"org.bluez.Error.InvalidArguments", Code::invalidArguments},
    {"org.bluez.Error.InvalidOffset", Code::invalidOffset},
    {"org.bluez.Error.InvalidValueLength", Code::invalidValueLength},
    {"org.bluez.Error.AuthenticationFailed", Code::authenticationFailed},
    {"org.bluez.Error.AuthenticationCanceled", Code::authenticationCanceled},
    {"org.bluez.Error.AuthenticationRejected", Code::authenticationRejected},
    {"org.bluez.Error.AuthenticationTimeout", Code::authenticationTimeout},
    {"org.bluez.Error.ConnectionAttemptFailed", Code::connectionAttemptFailed},
    {"org.bluez.Error.Canceled", Code::canceled},
};

} // namespace

// Every name BlueZ or the bus gives for a case maps to that case; anything
// else is `other`, and the name is kept either way.
TEST(BluezCallError, FromDBusNameMapsBluezAndBusNamesToOneCode) {
    auto cases = kBluezNames;
    cases.insert(cases.end(), {
                                  {"org.freedesktop.DBus.Error.AccessDenied", Code::notAuthorized},
                                  {"org.freedesktop.DBus.Error.UnknownObject", Code::doesNotExist},
                                  {"org.freedesktop.DBus.Error.NoReply", Code::timedOut},
                                  {"org.freedesktop.DBus.Error.Timeout", Code::timedOut},
                                  {"org.freedesktop.DBus.Error.TimedOut", Code::timedOut},
                                  {"org.bluez.Error.NotAFault", Code::other},
                                  {"org.bluez.Error.inprogress", Code::other},
                                  {"org.bluez.Error.AuthenticationFailed ", Code::other},
                                  {"", Code::other},
                              });
    for (const auto& [name, code] : cases) {
        const auto error = BluezCallError::fromDBusName(name);
        EXPECT_EQ(error.code, code) << name;
        EXPECT_EQ(error.name, name);
    }
}

// A code made here carries BlueZ's own name for it, so what we send BlueZ
// and what we log for a failure found before asking reads as BlueZ's would;
// the bus's names stand for the cases BlueZ has no name of its own for.
TEST(BluezCallError, WithCodeCarriesTheNameThatReadsBackAsTheSameCode) {
    for (const auto& [name, code] : kBluezNames) {
        EXPECT_EQ(BluezCallError::withCode(code), (BluezCallError{code, name})) << name;
        EXPECT_EQ(BluezCallError::dbusName(code), name);
    }
    EXPECT_EQ(BluezCallError::withCode(Code::timedOut).name, "org.freedesktop.DBus.Error.NoReply");
    EXPECT_EQ(BluezCallError::fromDBusName(BluezCallError::withCode(Code::timedOut).name).code, Code::timedOut);
    EXPECT_EQ(BluezCallError::withCode(Code::other), (BluezCallError{Code::other, ""}));
}
