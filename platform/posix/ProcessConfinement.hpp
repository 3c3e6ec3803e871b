#pragma once

// Narrowing what this process may do, for good: no gaining of privileges
// through exec, no core dumps or tracing by the same user, and the files it
// may still reach (Landlock).
//
// GUARANTEES
// - Every step is irreversible: nothing here undoes another, and children
//   started afterwards inherit each.
// - confineFiles() restricts the calling thread and the threads and children
//   it starts later (Landlock's own rule): call it before starting threads.
// - Failures throw PosixError whose text names the step and the path
//   ("open <path>: ...", "landlock restrict: ...").
//
//   platform::posix::forbidNewPrivileges();
//   platform::posix::confineFiles({.readOnly = {"/usr", "/etc/localtime"}, .writable = {"/dev/uinput"}});

#include <filesystem>
#include <vector>

namespace platform::posix {

// PR_SET_NO_NEW_PRIVS: exec never grants more rights (set-user-ID bits,
// file capabilities). Throws PosixError ("no_new_privs: ...").
void forbidNewPrivileges();

// PR_SET_DUMPABLE 0: no core dumps, and the same user can no longer trace
// the process or read its memory. Throws PosixError ("dumpable: ...").
void forbidDumps();

struct FileConfinement {
    // Files below these may be read and folders listed.
    std::vector<std::filesystem::path> readOnly;
    // Files below these may be written (opened for writing), nothing else.
    std::vector<std::filesystem::path> writable;
};

// Landlock (ABI 2 or later): every file-system right that no rule grants is
// refused from then on. A path that does not exist is left out; a path that
// is a file gets only the file rights of its rule. False when the kernel has
// no such Landlock (nothing changed). Throws PosixError.
bool confineFiles(const FileConfinement& confinement);

} // namespace platform::posix
