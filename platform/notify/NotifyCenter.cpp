#include "platform/notify/NotifyCenter.hpp"

#include "WexBase/Hex.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileLock.hpp"
#include "platform/posix/FileWatcher.hpp"
#include "platform/posix/PosixError.hpp"
#include "WexBase/UnfairLock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace platform::notify {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMaximumFileNameLength = NAME_MAX;

using platform::posix::FileDescriptor;
using platform::posix::FileEvent;
using platform::posix::FileEvents;
using platform::posix::FileLock;
using platform::posix::FileWatcher;
using platform::posix::LockMode;
using platform::posix::PosixError;

// The file of a name, opened with the given flags (never through a link);
// an empty descriptor with errno set when it cannot be opened.
FileDescriptor openNameFile(const fs::path& path, int flags) {
    try {
        return FileDescriptor::open(path, flags | O_NOFOLLOW, 0600);
    } catch (const PosixError& error) {
        errno = error.code();
        return FileDescriptor();
    }
}

// A folder that only this user can change: a real folder (no symbolic link)
// owned by us. Group and other permissions are taken away when present.
bool makePrivate(const fs::path& folder) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

// The folder above must not let others swap our folder: owned by us or by
// root, and writable by others only when sticky (as /tmp is).
bool parentIsSafe(const fs::path& folder) {
    struct stat info {};
    const fs::path parent = folder.parent_path();
    if (::stat(parent.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0) return false;
    return (info.st_mode & 022) == 0 || (info.st_mode & S_ISVTX) != 0;
}

void encodeState(std::uint64_t state, unsigned char bytes[8]) {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(state >> (8 * i));
}

std::uint64_t decodeState(const unsigned char bytes[8]) {
    std::uint64_t state = 0;
    for (int i = 7; i >= 0; --i) state = (state << 8) | bytes[i];
    return state;
}

} // namespace

struct NotifyCenter::State {
    struct Registration {
        std::string fileName;
        std::shared_ptr<Handler> handler;
    };

    explicit State(fs::path folderPath) : folder(std::move(folderPath)) {}

    const fs::path folder;

    WexBase::UnfairLock mutex;
    bool folderReady WEX_GUARDED_BY(mutex) = false;
    std::shared_ptr<FileWatcher> watcher WEX_GUARDED_BY(mutex);
    WexBase::Cancellable watch WEX_GUARDED_BY(mutex); // of the folder, while watching
    bool watching WEX_GUARDED_BY(mutex) = false;
    std::thread::id watcherId WEX_GUARDED_BY(mutex); // the thread that runs the handlers
    int nextToken WEX_GUARDED_BY(mutex) = 1;
    std::map<int, Registration> registrations WEX_GUARDED_BY(mutex);

    // Held while a handler runs, so that cancel() can wait for it.
    WexBase::UnfairLock deliveryMutex;

    void ensureFolderLocked() WEX_REQUIRES(mutex) {
        if (folderReady) return;
        if (!platform::paths::ensureDirectory(folder) || !parentIsSafe(folder) || !makePrivate(folder)) {
            throw NotifyError(NotifyError::Code::serverNotFound, folder.string());
        }
        folderReady = true;
    }

    void ensureFolder() {
        WexBase::UnfairLockGuard lock(mutex);
        ensureFolderLocked();
    }

    // The watcher and the folder's watch.
    void ensureWatchingLocked(const std::shared_ptr<State>& self) WEX_REQUIRES(mutex) {
        try {
            if (!watcher) watcher = FileWatcher::start();
            if (!watching) {
                // A post touches a file's times. The handler holds the state
                // only while it runs, so a center may end on any thread.
                watch = watcher->watch(folder, FileEvents::attributes,
                                       [weak = std::weak_ptr<State>(self)](const FileEvent& event) {
                                           if (const auto state = weak.lock()) state->handle(event);
                                       });
                watching = true;
            }
        } catch (const PosixError& error) {
            throw NotifyError(NotifyError::Code::serverNotFound, error.errorDescription());
        }
    }

    void handle(const FileEvent& event) {
        {
            WexBase::UnfairLockGuard lock(mutex);
            watcherId = std::this_thread::get_id();
            if (event.events.intersects(FileEvents::ended)) {
                // The folder went away; the next registration watches again.
                watch = WexBase::Cancellable();
                watching = false;
                folderReady = false;
            }
        }
        if (event.events.intersects(FileEvents::overflow)) {
            deliver({}, true);
        } else if (event.events.intersects(FileEvents::attributes) && !event.name.empty()) {
            deliver({event.name}, false);
        }
    }

    void deliver(const std::set<std::string>& posted, bool everything) {
        std::vector<std::pair<int, std::shared_ptr<Handler>>> due;
        {
            WexBase::UnfairLockGuard lock(mutex);
            for (const auto& [token, registration] : registrations) {
                if (everything || posted.count(registration.fileName)) {
                    due.emplace_back(token, registration.handler);
                }
            }
        }
        for (const auto& [token, handler] : due) {
            WexBase::UnfairLockGuard delivering(deliveryMutex);
            {
                WexBase::UnfairLockGuard lock(mutex);
                if (!registrations.count(token)) continue;
            }
            (*handler)();
        }
    }

    std::optional<std::string> fileNameOf(int token) {
        WexBase::UnfairLockGuard lock(mutex);
        const auto found = registrations.find(token);
        if (found == registrations.end()) return std::nullopt;
        return found->second.fileName;
    }
};

const char* NotifyError::name(Code code) {
    switch (code) {
    case Code::invalidName: return "invalidName";
    case Code::invalidToken: return "invalidToken";
    case Code::invalidFile: return "invalidFile";
    case Code::serverNotFound: return "serverNotFound";
    case Code::nullInput: return "nullInput";
    }
    return "unknown";
}

NotifyError::NotifyError(Code code, const std::string& detail)
    : WexBase::Error(std::string("notify: ") + name(code) + (detail.empty() ? "" : ": " + detail)), code_(code) {}

std::shared_ptr<NotifyCenter> NotifyCenter::openUserCenter() { return open(platform::paths::runtimeDirectory() / "notify"); }

std::shared_ptr<NotifyCenter> NotifyCenter::open(std::filesystem::path folder) {
    return std::shared_ptr<NotifyCenter>(new NotifyCenter(std::move(folder)));
}

NotifyCenter::NotifyCenter(std::filesystem::path folder) : state_(std::make_shared<State>(std::move(folder))) {}

NotifyCenter::~NotifyCenter() {
    WexBase::Cancellable watch;
    std::shared_ptr<FileWatcher> watcher;
    std::map<int, State::Registration> ended;
    {
        WexBase::UnfairLockGuard lock(state_->mutex);
        ended.swap(state_->registrations);
        watcher = std::move(state_->watcher);
        watch = std::move(state_->watch);
        state_->watching = false;
    }
    // Ends the watch (waiting for a handler that runs, unless this is it),
    // then the watcher's thread, both outside the lock: the watcher thread
    // may be about to take it for a delivery it has already begun.
    watch.cancel();
    ended.clear();
    watcher.reset();
}

std::string NotifyCenter::fileName(const std::string& name) {
    std::string result;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool escape = byte < 0x20 || byte == 0x7F || byte == '/' || byte == '%' || (i == 0 && byte == '.');
        if (escape) {
            result += '%';
            WexBase::appendHexByte(result, byte, WexBase::HexLetters::upper);
        } else {
            result += static_cast<char>(byte);
        }
    }
    if (result.size() > kMaximumFileNameLength) return {};
    return result;
}

void NotifyCenter::post(const std::string& name) {
    const std::string file = fileName(name);
    if (file.empty()) throw NotifyError(NotifyError::Code::invalidName);
    state_->ensureFolder();
    const FileDescriptor fd = openNameFile(state_->folder / file, O_RDONLY | O_CREAT);
    if (!fd || ::futimens(fd.get(), nullptr) != 0) throw NotifyError(NotifyError::Code::invalidFile, file);
}

int NotifyCenter::registerHandler(const std::string& name, Handler handler) {
    if (!handler) throw NotifyError(NotifyError::Code::nullInput);
    std::string file = fileName(name);
    if (file.empty()) throw NotifyError(NotifyError::Code::invalidName);
    WexBase::UnfairLockGuard lock(state_->mutex);
    state_->ensureFolderLocked();
    state_->ensureWatchingLocked(state_);
    const int token = state_->nextToken++;
    state_->registrations.emplace(token, State::Registration{std::move(file), std::make_shared<Handler>(std::move(handler))});
    return token;
}

std::uint64_t NotifyCenter::getState(int token) {
    const auto file = state_->fileNameOf(token);
    if (!file) throw NotifyError(NotifyError::Code::invalidToken);
    const FileDescriptor fd = openNameFile(state_->folder / *file, O_RDONLY);
    if (!fd) {
        if (errno != ENOENT) throw NotifyError(NotifyError::Code::invalidFile, *file);
        return 0;
    }
    unsigned char bytes[8] = {};
    ssize_t length = -1;
    try {
        const FileLock lock(fd, LockMode::shared);
        length = ::pread(fd.get(), bytes, sizeof bytes, 0);
    } catch (const PosixError& error) {
        throw NotifyError(NotifyError::Code::invalidFile, error.errorDescription());
    }
    if (length < 0) throw NotifyError(NotifyError::Code::invalidFile, *file);
    // A file that a post created holds no state yet.
    return length == sizeof bytes ? decodeState(bytes) : 0;
}

void NotifyCenter::setState(int token, std::uint64_t state) {
    const auto file = state_->fileNameOf(token);
    if (!file) throw NotifyError(NotifyError::Code::invalidToken);
    state_->ensureFolder();
    const FileDescriptor fd = openNameFile(state_->folder / *file, O_RDWR | O_CREAT);
    if (!fd) throw NotifyError(NotifyError::Code::invalidFile, *file);
    unsigned char bytes[8];
    encodeState(state, bytes);
    bool written = false;
    try {
        const FileLock lock(fd, LockMode::exclusive);
        written = ::pwrite(fd.get(), bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes);
    } catch (const PosixError& error) {
        throw NotifyError(NotifyError::Code::invalidFile, error.errorDescription());
    }
    if (!written) throw NotifyError(NotifyError::Code::invalidFile, *file);
}

bool NotifyCenter::cancel(int token) {
    std::thread::id watcherId;
    // The handler ends outside the lock: what it holds may use the center.
    std::optional<State::Registration> ended;
    {
        WexBase::UnfairLockGuard lock(state_->mutex);
        const auto found = state_->registrations.find(token);
        if (found == state_->registrations.end()) return false;
        ended = std::move(found->second);
        state_->registrations.erase(found);
        watcherId = state_->watcherId;
    }
    ended.reset();
    // Wait for a delivery that may be running the handler right now; the
    // watcher thread itself (a handler cancelling) must not wait for itself.
    if (std::this_thread::get_id() != watcherId) {
        WexBase::UnfairLockGuard delivering(state_->deliveryMutex);
    }
    return true;
}

} // namespace platform::notify
