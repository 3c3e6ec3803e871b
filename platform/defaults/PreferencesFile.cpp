#include "platform/defaults/PreferencesFile.hpp"

#include "platform/defaults/DefaultsError.hpp"
#include "platform/defaults/ErrorReport.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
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

std::string describeErrno(int error) { return std::system_category().message(error); }

[[noreturn]] void fail(const std::string& what, const PreferencesFile::Path& path, int error) {
    throw DefaultsError(what + " " + path.string() + ": " + describeErrno(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor = -1) : descriptor_(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
};

// An exclusive flock on the lock file, held for the object's lifetime.
class FileLock {
public:
    explicit FileLock(const PreferencesFile::Path& path)
        : file_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (file_.get() < 0) fail("Could not open the lock file", path, errno);
        while (::flock(file_.get(), LOCK_EX) != 0) {
            if (errno != EINTR) fail("Could not lock", path, errno);
        }
    }

private:
    FileDescriptor file_; // closing it releases the lock
};

Data readAll(int descriptor, const PreferencesFile::Path& path) {
    Data bytes;
    std::uint8_t buffer[16384];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count == 0) return bytes;
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("Could not read", path, errno);
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
}

void writeAll(int descriptor, const Data& bytes, const PreferencesFile::Path& path) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("Could not write", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

// "20240601T101500Z", the current UTC time for names of corrupt files.
std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

} // namespace

PreferencesFile::PreferencesFile(Path folder, const std::string& name)
    : folder_(std::move(folder)), path_(folder_ / (name + ".plist")), lockPath_(folder_ / (name + ".plist.lock")) {}

PreferencesFile::~PreferencesFile() {
    if (pinned_ >= 0) ::close(pinned_);
}

PreferencesFile::Identity PreferencesFile::identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec, true};
}

bool PreferencesFile::changedOnDisk() const {
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return known_.exists;
    const Identity now = identityOf(info);
    return !known_.exists || now.device != known_.device || now.inode != known_.inode || now.size != known_.size ||
           now.modifiedNanoseconds != known_.modifiedNanoseconds;
}

void PreferencesFile::remember(int descriptor, const Identity& identity) {
    if (pinned_ >= 0) ::close(pinned_);
    pinned_ = descriptor;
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
        if (::stat(path_.c_str(), &info) == 0) identity = identityOf(info);
        remember(-1, identity);
        return {};
    }
}

PreferencesFile::Dictionary PreferencesFile::load(LockHeld lock) {
    // A corrupt file is moved aside and the folder read again; another
    // process may have replaced it meanwhile, so this repeats a few times.
    for (int attempt = 0; attempt < 4; ++attempt) {
        FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0) {
            if (errno == ENOENT || errno == ENOTDIR) { // no file, or no folder yet
                remember(-1, Identity{});
                return {};
            }
            fail("Could not open", path_, errno);
        }
        struct stat info {};
        if (::fstat(file.get(), &info) != 0) fail("Could not inspect", path_, errno);
        if (!S_ISREG(info.st_mode)) throw DefaultsError(path_.string() + " is not a regular file");
        const Identity identity = identityOf(info);
        const Data bytes = readAll(file.get(), path_);
        std::string reason;
        try {
            Value root = ValuePropertyList::read(bytes);
            if (auto* dictionary = root.dictionaryValue()) {
                remember(file.release(), identity);
                return std::move(*dictionary);
            }
            reason = std::string("its root is ") + std::string(WexBase::kindName(root.kind())) +
                     ", not a dictionary";
        } catch (const ValueFormatError& error) {
            reason = error.errorDescription();
        }
        if (moveAside(identity, lock)) {
            reportError("The suite file " + path_.string() + " is not usable (" + reason +
                        "); it was moved aside and the suite starts empty.");
        }
    }
    throw DefaultsError("The suite file " + path_.string() + " keeps being replaced by unusable files");
}

bool PreferencesFile::moveAside(const Identity& corrupt, LockHeld lock) {
    std::optional<FileLock> guard;
    if (lock == LockHeld::no) guard.emplace(lockPath_);
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0 || info.st_dev != corrupt.device || info.st_ino != corrupt.inode) {
        return false;
    }
    const std::string base = path_.string() + ".corrupt-" + utcStamp();
    std::string target = base;
    for (int suffix = 2; ::access(target.c_str(), F_OK) == 0; ++suffix) target = base + "-" + std::to_string(suffix);
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        fail("Could not move aside the unusable suite file", path_, errno);
    }
    return true;
}

PreferencesFile::Dictionary PreferencesFile::update(const std::function<bool(Dictionary&)>& edit) {
    std::string folderError;
    if (!platform::paths::ensureDirectory(folder_, &folderError)) {
        throw DefaultsError("Could not create the preferences folder: " + folderError);
    }
    const FileLock lock(lockPath_);
    Dictionary contents = load(LockHeld::yes);
    if (edit(contents)) writeAtomically(contents);
    return contents;
}

void PreferencesFile::writeAtomically(const Dictionary& contents) {
    const Data bytes = ValuePropertyList::write(Value(contents), WexBase::PropertyListFormat::binary);
    std::string temporary = path_.string() + ".tmp-XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC)); // mode 0600
    if (file.get() < 0) fail("Could not create a temporary file beside", path_, errno);
    try {
        writeAll(file.get(), bytes, temporary);
        if (::fsync(file.get()) != 0) fail("Could not flush", temporary, errno);
        if (::rename(temporary.c_str(), path_.c_str()) != 0) fail("Could not replace", path_, errno);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // Make the rename itself durable; a failure here loses nothing written.
    if (const FileDescriptor folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.get() >= 0) {
        ::fsync(folder.get());
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        remember(-1, Identity{}); // unknown: the next read looks again
        return;
    }
    remember(file.release(), identityOf(info));
}

} // namespace platform::defaults
