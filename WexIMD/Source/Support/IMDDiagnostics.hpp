#pragma once

// Diagnostics of the mobile-device layer. A server's standard output carries
// only its reply, so diagnostics go to standard error as
// "[ERROR] (file:line) ..." lines. They never carry a full UDID, a pair record
// or a key: devices are named by IMDShortUDID.

#include <fmt/format.h>

#include <string>
#include <string_view>

namespace WexIMD {

// Writes "[ERROR] (<file name>:<line>) <message>" and a newline to standard
// error (the file name without its folders).
void IMDWriteErrorDiagnostic(const char* file, int line, std::string_view message);

// Writes text as it is to standard error.
void IMDWriteDiagnostic(std::string_view text);

// Writes all bytes to a file descriptor with write(2), nothing buffered,
// retrying after interruptions; false when the descriptor fails.
[[nodiscard]] bool IMDWriteAll(int descriptor, std::string_view bytes);

// The short form of a UDID for diagnostics: its last 16 characters, or the
// whole text when it is shorter.
std::string IMDShortUDID(std::string_view udid);

} // namespace WexIMD

#define IMD_ERROR_DIAGNOSTIC(...) \
    ::WexIMD::IMDWriteErrorDiagnostic(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__))
