#pragma once

// Writes a short crash report when the process dies of a fatal signal, for
// the feedback form's crash-report step: the process name, its pid, the
// signal, the executable and a backtrace, into
// "<folder>/<name>-<pid>-<unix time>.crash" (0600, never through a link).
// The writing is async-signal-safe: everything it needs is prepared at
// installation. Afterwards the signal takes its default course (a core
// dump, where the system keeps them).
//
//   platform::posix::installCrashReportWriter(stateFolder / "DiagnosticReports", "WexIMDService");

#include <filesystem>
#include <string_view>

namespace platform::posix {

// Installs the writer for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and
// SIGTRAP, on an alternate stack (a stack overflow is reported too). Makes
// the folder (0700) when missing; false when it cannot. Once per process;
// later calls change nothing and return true.
bool installCrashReportWriter(const std::filesystem::path& folder, std::string_view processName);

} // namespace platform::posix
