#pragma once

// The file of one defaults suite: "<folder>/<name>.plist", a binary property
// list whose root is a dictionary, with the lock file "<name>.plist.lock"
// beside it.
//
// - Writes are read-modify-write under an exclusive flock on the lock file:
//   the current file is read, edited and replaced atomically
//   (platform::posix::AtomicFile: a temporary file in the same folder, fsync,
//   rename), so writers in several processes lose none of each other's keys
//   and readers never see a partial file. Each write first removes the
//   temporaries that writers killed before their rename left behind.
// - The file last read or written stays open, so its inode cannot be reused
//   and changedOnDisk() tells a replaced file by its inode number alone
//   (in-place edits by other tools by size and modification time).
// - A file that is not a property list with a dictionary at its root is
//   renamed to "<name>.plist.corrupt-<UTC time>" (kept, not deleted), one
//   error line is reported, and the suite reads as empty.
//
// Not thread-safe: the owning Defaults serialises every call.

#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/Value.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::defaults {

class PreferencesFile {
public:
    using Path = std::filesystem::path;
    using Dictionary = WexBase::Value::Dictionary;

    PreferencesFile(Path folder, const std::string& name);
    ~PreferencesFile();
    PreferencesFile(const PreferencesFile&) = delete;
    PreferencesFile& operator=(const PreferencesFile&) = delete;

    const Path& folder() const { return folder_; }
    const Path& path() const { return path_; }
    std::string fileName() const { return path_.filename().string(); }

    // Whether the file differs from the one last read or written.
    bool changedOnDisk() const;
    // The file's current contents (empty when there is none). A file that
    // cannot be read is reported and reads as empty.
    Dictionary read();
    // Reads the current contents under the lock, lets edit change them and,
    // when edit returns true, writes them back atomically. Returns the
    // contents now on disk. Throws DefaultsError when the file cannot be
    // read or written (nothing on disk changes then), and ValueFormatError
    // when the edited contents cannot be stored as a property list.
    Dictionary update(const std::function<bool(Dictionary&)>& edit);
    // Deletes the file under the lock (no file: nothing to do). The lock file
    // stays: deleting it would let a writer that waits on the old one and a
    // newcomer on a new one both hold "the" lock. Throws DefaultsError when
    // the file cannot be deleted.
    void remove();

private:
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        long long modifiedNanoseconds = 0;
        bool exists = false;
    };
    enum class LockHeld { no, yes };
    static Identity identityOf(const struct stat& info);

    Dictionary load(LockHeld lock);
    void remember(platform::posix::FileDescriptor file, const Identity& identity);
    // Returns false when the file was replaced or moved meanwhile.
    [[nodiscard]] bool moveAside(const Identity& corrupt, LockHeld lock);
    void writeAtomically(const Dictionary& contents);

    Path folder_;
    Path path_;
    Path lockPath_;
    platform::posix::FileDescriptor pinned_; // the file last read or written, kept open
    Identity known_;
};

} // namespace platform::defaults
