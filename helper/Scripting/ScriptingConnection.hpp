#pragma once

// The helper's scripting connection: the bus name
// "<kHelperAppBundleID>.Scripting" with the plain interface
// "<kHelperAppBundleID>.Scripting1" (scripts cannot speak the XPC form), on
// the object "/<kHelperAppBundleID with slashes>/Scripting".
//
// GUARANTEES
// - Each call first passes the platform's user check (another user's callers
//   are refused and logged), then the scripting gate on the main queue,
//   before its arguments are decoded. Every call here is a command event:
//   URL-opening events never come this way (the helper's checked object
//   takes them), so the gate's exemption for them never applies.
// - A refused call is answered with the D-Bus error
//   "<interface>.Error.NotAuthorized", whose message is the gate's text and
//   whose second value is the gate's error number (-10001).
// - Methods are the scripting commands, added before start(); an allowed
//   call's handler runs on the main queue with the decoded arguments.
// - Arguments are bounded before any handler looks at them: a text (a
//   dictionary's keys included) or a byte string over 1 KiB, or more than
//   256 elements and entries in all, is answered at once with
//   "<interface>.Error.ArgumentsWrong" (number 6) without being echoed.
//
//   ScriptingConnection scripting(gate);
//   scripting.addMethod({.name = "...", .arguments = "s", .results = "i"}, handler);
//   scripting.start();

#include "helper/Scripting/ScriptingAccessGate.hpp"

#include "platform/xpc/PlainInterfaceServer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace WexloHelper {

class ScriptingConnection {
public:
    static const std::string& busName();
    static const std::string& interfaceName();
    static const std::string& objectPath();
    static const std::string& notAuthorizedErrorName();
    static const std::string& argumentsWrongErrorName();

    static constexpr std::size_t maximumTextBytes = 1024;
    // Elements of lists and entries of dictionaries, counted through the
    // whole of one call's arguments.
    static constexpr std::size_t maximumValues = 256;
    static constexpr std::int32_t argumentsWrongErrorNumber = 6;

    // gate must outlive the connection. queue: where calls run (the main
    // queue unless given; tests give their own).
    explicit ScriptingConnection(const ScriptingAccessGate& gate,
                                 std::optional<platform::dispatch::DispatchQueue> queue = std::nullopt);

    // Before start(); throws std::invalid_argument for a method a plain
    // interface cannot carry.
    void addMethod(platform::xpc::PlainMethod method, platform::xpc::PlainInterfaceServer::Handler handler);

    // Claims the name and serves; throws XPCError when it cannot (the name
    // held by another process, no bus).
    void start();
    // Stops serving; a call under way on the main queue ends first (unless
    // called there). Idempotent.
    void stop();

private:
    platform::xpc::PlainInterfaceServer server_;
};

} // namespace WexloHelper
