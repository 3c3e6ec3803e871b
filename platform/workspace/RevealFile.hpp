#pragma once

// Shows a file selected in the desktop's file manager.
//
// GUARANTEES
// - Asks the session bus's org.freedesktop.FileManager1 to ShowItems the
//   file's URI; when no file manager answers, opens the file's folder with
//   openURL. Never through a shell.
// - Returns at once; the call runs on the caller's worker queue with a 5 s
//   time-out (dropped when that queue has stopped).
// - A path that no longer exists is handed over unchanged, and nothing is
//   reported to the caller; a relative path or one the URI cannot carry is
//   refused with a log line.
//
//   platform::workspace::revealFile("/home/user/Screenshot.png", worker);

#include "platform/dispatch/DispatchQueue.hpp"

#include <string>

namespace platform::workspace {

void revealFile(const std::string& path, const platform::dispatch::DispatchQueue& worker);

} // namespace platform::workspace
