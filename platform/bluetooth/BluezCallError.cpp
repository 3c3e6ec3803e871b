#include "platform/bluetooth/BluezCallError.hpp"

#include <string_view>
#include <utility>

namespace platform::bluetooth {

namespace {

struct Known {
    std::string_view name;
    BluezCallError::Code code;
};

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
};

} // namespace

BluezCallError BluezCallError::fromDBusName(std::string name) {
    for (const auto& known : kKnown) {
        if (known.name == name) return {known.code, std::move(name)};
    }
    return {Code::other, std::move(name)};
}

} // namespace platform::bluetooth
