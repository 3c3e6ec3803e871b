#pragma once

// Readers that turn one loosely typed script value into a typed one. None
// throws: an unreadable value gives nothing, and the caller reports
// ScriptingBridgeError::invalidArgument with the argument's name.
//
// - Codes: a number object within 0 ... 2^32-1 with no fraction.
// - Enumerations: a code of the enumeration; else a text of exactly four
//   characters that spells one of its codes; else the text lowercased as a
//   whole (no trimming) and compared with the accepted forms ("anc",
//   "noise cancellation", "buds" ...). The combined-buds code and texts read
//   as the left bud.
// - Booleans: a Boolean or a number object (non-zero is true); never a text.
// - Numbers: a finite number object, or a text that is one whole
//   floating-point number as the C library reads it in the POSIX locale
//   (hexadecimal included), with nothing before or after it. "nan", "inf"
//   and other non-finite values read as nothing.

#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/ScriptValue.hpp"

#include <optional>
#include <string>

namespace WexloHelper {

std::optional<ScriptCode> readScriptCode(const ScriptValue& value);
// A class code: a code, or a text of exactly four characters spelling one.
std::optional<ScriptCode> readClassCode(const ScriptValue& value);
std::optional<std::string> readScriptText(const ScriptValue& value);
std::optional<WexFoundation::ListeningMode> readListeningMode(const ScriptValue& value);
std::optional<WexFoundation::SpatialAudioMode> readSpatialAudioMode(const ScriptValue& value);
std::optional<WexFoundation::Battery::Position> readBatteryPosition(const ScriptValue& value);
std::optional<bool> readScriptBoolean(const ScriptValue& value);
std::optional<double> readScriptNumber(const ScriptValue& value);

} // namespace WexloHelper
