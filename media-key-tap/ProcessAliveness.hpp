#pragma once

// Whether the host process still runs, read from /proc/<pid>/stat. A process
// counts as alive while running (R), sleeping (S), in disk sleep (D) or idle
// (I): a helper that waits for events sleeps, and must not look gone. A
// zombie (Z), a dead process (X) and a stopped or traced one (T, t) do not;
// neither does an identifier of 0 or below, or a process that is not there.
// (Signal 0 would count a zombie as alive.)

#include <optional>
#include <string_view>
#include <sys/types.h>

namespace KeyInterceptor {

bool isProcessAlive(pid_t process);

// The state letter of a stat line: the field after the last ")" that closes
// the command name (which may itself hold ") "); nullopt when malformed.
std::optional<char> processStateFromStatLine(std::string_view line);
bool isAliveState(char state);

} // namespace KeyInterceptor
