#pragma once

// wexlo-script: reads and sets device properties through the helper's
// scripting interface.
//
//   wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] device REF [PROPERTY]
//   wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] set REF pinned|favorite true|false
//   wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] VERB ...   (the verbs of WexloScriptVerbs.hpp)
//
// Human output names the codes ("kind: headset"); --json gives the codes'
// letters ("dkhs") and null for a missing value. Control characters in
// what is printed (device names come from Bluetooth) are escaped.
// A command prints "done" or its record (outcome, target, reason, state).
// Exit status: 0 done or applied, 1 a record not applied, 2 argument error (script error 6), 3 refused
// setting (9), 4 scripting disabled (-10001), 64 usage, 69 no helper.
// The default time-out, 150 s, is past a 30 s accessory connection.

#include <ostream>
#include <string>
#include <vector>

namespace WexloHelper {

int runWexloScriptTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The text with control characters written as \xNN.
std::string escapingControlCharacters(const std::string& text);

} // namespace WexloHelper
