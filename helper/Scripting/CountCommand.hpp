#pragma once

// The count command: how many devices, batteries or battery alerts, or how
// many objects the script hands it. The scripting connection carries no
// object specifiers, so the one candidate is the direct parameter: a device
// reference (text), a battery or alert reference ({"device", "key":
// "batteries" or "batteryAlerts", "index"}), or a list of them.
//
// "each" (else "kocl") is the class code: 'WXdv', 'WXbt' or 'WXba' as a
// number or as its four letters.
//
// GUARANTEES
// - With a class: the direct parameter's count of that class (a device
//   counts itself, its batteries or its alerts; a list adds up its
//   elements, 0 for a class none of them has); without a direct parameter,
//   or when it has nothing of that class, every known and live device's.
// - Without a class, or when counting by class gave nothing: a list's
//   length, 1 for a single object.
// - Nothing countable raises "Invalid argument: count target"; a reference
//   that does not resolve raises the resolution's error (both error 6).
// - Answers an x.

#include "helper/Scripting/ScriptCommand.hpp"

namespace WexloHelper {

class CountCommand final : public ScriptCommand {
public:
    using ScriptCommand::ScriptCommand;
    std::optional<platform::xpc::XPCObject> performDefaultImplementation(ScriptCommandContext& command) override;
};

} // namespace WexloHelper
