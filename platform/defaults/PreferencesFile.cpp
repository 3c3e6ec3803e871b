/*
 * Loads, edits, replaces and deletes the property list of a suite and remembers which file was
 * seen last. read() and update() both go through load(), which opens the file, decodes it and has
 * moveAside() rename it when it is unusable. update() and remove() take the lock before they touch
 * the file; read() runs without it, and the lock is then taken only for a rename. Successful
 * loads, writes and deletions end in remember(), which keeps the open descriptor and the identity
 * in step, and changedOnDisk() compares that identity with a fresh stat.
 */
#include "platform/defaults/PreferencesFile.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/ErrorReport.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileLock.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace platform::defaults {

using WexBase::Data;
using WexBase::Value;
using WexBase::ValueFormatError;
using WexBase::ValuePropertyList;

namespace {

using platform::posix::AtomicFile;
using platform::posix::FileDescriptor;
using platform::posix::FileLock;
using platform::posix::LockMode;
using platform::posix::PosixError;

std::string describeErrno(int error) { return std::system_category().message(error); }

[[noreturn]] void fail(const std::string& what, const PreferencesFile::Path& path, int error) {
    throw DefaultsError(what + " " + path.string() + ": " + describeErrno(error));
}

// The exclusive lock on the suite's lock file.
FileLock lockSuite(const PreferencesFile::Path& lockPath) {
    try {
        return FileLock::acquire(lockPath, LockMode::exclusive);
    } catch (const PosixError& error) {
        // Turned into a DefaultsError, the one type that read() catches and update() documents for
        // file trouble.
        fail("Could not lock", lockPath, error.code());
    }
}

// "20240601T101500Z", the current UTC time for names of corrupt files.
std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    // A four-digit year gives 16 characters and the terminator, well within the 32 bytes.
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

} // namespace

PreferencesFile::PreferencesFile(Path folder, const std::string& name)
    : folder_(std::move(folder)), path_(folder_ / (name + ".plist")), lockPath_(folder_ / (name + ".plist.lock")) {}

PreferencesFile::~PreferencesFile() = default;

PreferencesFile::Identity PreferencesFile::identityOf(const struct stat& info) {
    // Seconds and nanoseconds join in one number, so 2 s and 5 ns become 2000000005. The final
    // true marks an existing file; a default Identity stands for "no file".
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, true};
}

bool PreferencesFile::changedOnDisk() const {
    struct stat info {};
    // A failed stat counts as "no file", which is a change only if a file was known before.
    if (::stat(path_.c_str(), &info) != 0) return known_.exists;
    const Identity now = identityOf(info);
    return !known_.exists || now.device != known_.device || now.inode != known_.inode || now.size != known_.size ||
           now.modifiedNanoseconds != known_.modifiedNanoseconds;
}

void PreferencesFile::remember(FileDescriptor file, const Identity& identity) {
    pinned_ = std::move(file);
    known_ = identity;
}

PreferencesFile::Dictionary PreferencesFile::read() {
    try {
        return load(LockHeld::no);
    } catch (const DefaultsError& error) {
        reportError(error.errorDescription());
        // Remember the file as it is now, so the failure is reported once
        // per change of the file rather than on every read.
        struct stat info {};
        Identity identity;
        // When stat fails too, the identity stays at "no file", and the next successful stat
        // counts as a change.
        if (::stat(path_.c_str(), &info) == 0) identity = identityOf(info);
        remember(FileDescriptor(), identity);
        return {};
    }
}

PreferencesFile::Dictionary PreferencesFile::load(LockHeld lock) {
    // A corrupt file is moved aside and the folder read again; another
    // process may have replaced it meanwhile, so this repeats a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        FileDescriptor file;
        struct stat info {};
        Data bytes;
        try {
            file = FileDescriptor::open(path_, O_RDONLY);
            // Taken from the open descriptor, not the path, so the identity belongs to the very
            // file whose bytes are read, even if another one is renamed over the path meanwhile.
            info = file.status();
            if (S_ISREG(info.st_mode)) bytes = file.readAll();
        } catch (const PosixError& error) {
            if (error.code() == ENOENT || error.code() == ENOTDIR) { // no file, or no folder yet
                remember(FileDescriptor(), Identity{});
                return {};
            }
            // An empty descriptor means that the open itself failed; otherwise it was the status
            // or the read.
            fail(file ? "Could not read" : "Could not open", path_, error.code());
        }
        if (!S_ISREG(info.st_mode)) throw DefaultsError(path_.string() + " is not a regular file");
        const Identity identity = identityOf(info);
        std::string reason;
        try {
            Value root = ValuePropertyList::read(bytes);
            if (auto* dictionary = root.dictionaryValue()) {
                remember(std::move(file), identity);
                return std::move(*dictionary);
            }
            reason = std::string("its root is ") + std::string(WexBase::kindName(root.kind())) +
                     ", not a dictionary";
        } catch (const ValueFormatError& error) {
            reason = error.errorDescription();
        }
        // After a successful move the next round normally finds no file and returns an empty
        // dictionary. On false nothing is reported, and the next round loads whatever is at the
        // path now.
        if (moveAside(identity, lock)) {
            reportError("The suite file " + path_.string() + " is not usable (" + reason +
                        "); it was moved aside and the suite starts empty.");
        }
    }
    throw DefaultsError("The suite file " + path_.string() + " keeps being replaced by unusable files");
}

bool PreferencesFile::moveAside(const Identity& corrupt, LockHeld lock) {
    std::optional<FileLock> guard;
    // update() already holds the lock here. A second flock through a new descriptor would wait for
    // the first one, held by this same process, and never return.
    if (lock == LockHeld::no) guard.emplace(lockSuite(lockPath_));
    struct stat info {};
    // Checked again under the lock: a writer may have put a good file at the path since the load,
    // and that one must not be renamed away.
    if (::stat(path_.c_str(), &info) != 0 || info.st_dev != corrupt.device || info.st_ino != corrupt.inode) {
        return false;
    }
    const std::string base = path_.string() + ".corrupt-" + utcStamp();
    std::string target = base;
    // rename() silently replaces an existing target, so a second corrupt file within the same
    // second gets "-2", the next "-3", and earlier ones are kept.
    for (int suffix = 2; ::access(target.c_str(), F_OK) == 0; ++suffix) target = base + "-" + std::to_string(suffix);
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        fail("Could not move aside the unusable suite file", path_, errno);
    }
    return true;
}

PreferencesFile::Dictionary PreferencesFile::update(const std::function<bool(Dictionary&)>& edit) {
    std::string folderError;
    // The folder has to exist before the lock is taken, because the lock file lives in it.
    if (!platform::paths::ensureDirectory(folder_, &folderError)) {
        throw DefaultsError("Could not create the preferences folder: " + folderError);
    }
    const FileLock lock = lockSuite(lockPath_);
    Dictionary contents = load(LockHeld::yes);
    // An edit that throws leaves before anything is written.
    if (edit(contents)) writeAtomically(contents);
    return contents;
}

void PreferencesFile::remove() {
    // Without the folder there is neither a file to delete nor a place for the lock file.
    if (!std::filesystem::is_directory(folder_)) return;
    const FileLock lock = lockSuite(lockPath_);
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) fail("Could not delete", path_, errno);
    remember(FileDescriptor(), Identity{});
}

void PreferencesFile::writeAtomically(const Dictionary& contents) {
    // Encoded before the temporary file is created, so contents that no property list can hold
    // throw while the disk is still untouched.
    const Data bytes = ValuePropertyList::write(Value(contents), WexBase::PropertyListFormat::binary);
    FileDescriptor written;
    try {
        // Also removes temporaries that writers killed before their rename left.
        AtomicFile file = AtomicFile::create(path_, 0600);
        file.write(bytes);
        written = file.commit();
    } catch (const PosixError& error) {
        fail("Could not write", path_, error.code());
    }
    try {
        const Identity identity = identityOf(written.status());
        remember(std::move(written), identity);
    } catch (const PosixError&) {
        remember(FileDescriptor(), Identity{}); // unknown: the next read looks again
    }
}

} // namespace platform::defaults
