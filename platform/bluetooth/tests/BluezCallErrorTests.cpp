#include "platform/bluetooth/BluezCallError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using platform::bluetooth::BluezCallError;
using Code = BluezCallError::Code;

// Every name BlueZ or the bus gives for a case maps to that case; anything
// else is `other`, and the name is kept either way.
TEST(BluezCallError, FromDBusNameMapsBluezAndBusNamesToOneCode) {
    const std::vector<std::pair<std::string, Code>> cases{
        {"org.bluez.Error.NotReady", Code::notReady},
        {"org.bluez.Error.Failed", Code::failed},
        {"org.bluez.Error.Rejected", Code::rejected},
        {"org.bluez.Error.InProgress", Code::inProgress},
        {"org.bluez.Error.NotAuthorized", Code::notAuthorized},
        {"org.freedesktop.DBus.Error.AccessDenied", Code::notAuthorized},
        {"org.bluez.Error.NotPermitted", Code::notPermitted},
        {"org.bluez.Error.DoesNotExist", Code::doesNotExist},
        {"org.freedesktop.DBus.Error.UnknownObject", Code::doesNotExist},
        {"org.bluez.Error.AlreadyExists", Code::alreadyExists},
        {"org.freedesktop.DBus.Error.NoReply", Code::timedOut},
        {"org.freedesktop.DBus.Error.Timeout", Code::timedOut},
        {"org.freedesktop.DBus.Error.TimedOut", Code::timedOut},
        {"org.bluez.Error.NotSupported", Code::other},
        {"org.bluez.Error.inprogress", Code::other},
        {"", Code::other},
    };
    for (const auto& [name, code] : cases) {
        const auto error = BluezCallError::fromDBusName(name);
        EXPECT_EQ(error.code, code) << name;
        EXPECT_EQ(error.name, name);
    }
}
