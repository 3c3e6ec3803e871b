#include "testing/LogindMock.hpp"

#include <stdexcept>

namespace WexTesting {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";

} // namespace

LogindMock::LogindMock() {
    if (!callWhenUp(BusKind::system, kLogin, kLoginPath, "org.freedesktop.DBus.Introspectable.Introspect")) {
        throw std::runtime_error("logind's template did not answer");
    }
}

void LogindMock::emitManagerSignal(const std::string& member, const std::string& arguments) const {
    callOnBus(BusKind::system, kLogin, kLoginPath, "org.freedesktop.DBus.Mock.EmitSignal",
              {"'org.freedesktop.login1.Manager'", "'" + member + "'", "'b'", arguments});
}

} // namespace WexTesting
