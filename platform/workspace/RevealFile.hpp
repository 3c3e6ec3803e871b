#pragma once

// Shows a file selected in the desktop's file manager.
//
// GUARANTEES
// - Asks the session bus's org.freedesktop.FileManager1 to ShowItems the
//   file's URI; when no file manager answers, opens the file's folder with
//   openURL. Never through a shell.
// - Returns at once; the call runs on a worker queue with a 5 s time-out.
// - A path that no longer exists is handed over unchanged, and nothing is
//   reported to the caller; a relative path or one the URI cannot carry is
//   refused with a log line.
//
//   platform::workspace::revealFile("/home/user/Screenshot.png");

#include <string>

namespace platform::workspace {

void revealFile(const std::string& path);

} // namespace platform::workspace
