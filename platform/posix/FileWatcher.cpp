#include "platform/posix/FileWatcher.hpp"

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::posix {

static_assert(FileEvents::created.rawValue == IN_CREATE);
static_assert(FileEvents::written.rawValue == IN_CLOSE_WRITE);
static_assert(FileEvents::modified.rawValue == IN_MODIFY);
static_assert(FileEvents::attributes.rawValue == IN_ATTRIB);
static_assert(FileEvents::removed.rawValue == (IN_DELETE | IN_DELETE_SELF));
static_assert(FileEvents::movedIn.rawValue == IN_MOVED_TO);
static_assert(FileEvents::movedOut.rawValue == (IN_MOVED_FROM | IN_MOVE_SELF));
static_assert(FileEvents::overflow.rawValue == IN_Q_OVERFLOW);
static_assert(FileEvents::ended.rawValue == (IN_IGNORED | IN_UNMOUNT));

namespace {

constexpr std::uint32_t kAlwaysDelivered = IN_Q_OVERFLOW | IN_IGNORED | IN_UNMOUNT;
constexpr std::uint32_t kRequestable =
    IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_DELETE_SELF | IN_MOVED_TO | IN_MOVED_FROM |
    IN_MOVE_SELF;

} // namespace

// Shared by the watcher, its thread and (weakly) the tokens, so the thread
// can finish on its own when the watcher is destroyed from a handler.
struct FileWatcher::State {
    struct Registration {
        int watch = -1; // -1 once the kernel ended the watch
        std::uint32_t mask = 0;
        std::shared_ptr<Handler> handler;
    };

    FileDescriptor inotify;
    FileDescriptor wake; // an eventfd written once to stop the thread
    std::atomic<bool> stopping{false};
    std::thread::id threadId;

    WexBase::UnfairLock mutex;
    std::uint64_t nextId WEX_GUARDED_BY(mutex) = 1;
    std::map<std::uint64_t, Registration> registrations WEX_GUARDED_BY(mutex);

    // Held while a handler runs, so that cancel() can wait for it.
    WexBase::UnfairLock deliveryMutex;

    // Stops watching wd when no registration uses it any more.
    void releaseWatchLocked(int watch) WEX_REQUIRES(mutex) {
        if (watch < 0) return;
        for (const auto& [id, registration] : registrations) {
            if (registration.watch == watch) return;
        }
        ::inotify_rm_watch(inotify.get(), watch);
    }

    void cancel(std::uint64_t id) {
        std::shared_ptr<Handler> ended; // released outside the lock: it may own anything
        {
            WexBase::UnfairLockGuard lock(mutex);
            const auto found = registrations.find(id);
            if (found == registrations.end()) return;
            ended = std::move(found->second.handler);
            const int watch = found->second.watch;
            registrations.erase(found);
            releaseWatchLocked(watch);
        }
        ended.reset();
        if (std::this_thread::get_id() != threadId) WexBase::UnfairLockGuard delivering(deliveryMutex);
    }

    void run() {
        alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
        while (!stopping) {
            pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            deliver(readBatch(buffer, sizeof buffer));
        }
    }

    struct Due {
        std::uint64_t id;
        FileEvent event;
    };

    // Everything the kernel has queued, merged per registration and name in
    // order of first appearance.
    std::vector<Due> readBatch(char* buffer, std::size_t size) {
        std::vector<Due> due;
        auto add = [&](std::uint64_t id, const std::string& name, std::uint32_t events) {
            for (auto& entry : due) {
                if (entry.id == id && entry.event.name == name) {
                    entry.event.events.rawValue |= events;
                    return;
                }
            }
            due.push_back({id, FileEvent{name, FileEvents{events}}});
        };
        while (true) {
            const ssize_t length = ::read(inotify.get(), buffer, size);
            if (length <= 0) break; // EAGAIN: the queue is empty
            WexBase::UnfairLockGuard lock(mutex);
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    for (const auto& [id, registration] : registrations) add(id, {}, IN_Q_OVERFLOW);
                    continue;
                }
                const std::string name = event->len > 0 ? std::string(event->name) : std::string();
                for (auto& [id, registration] : registrations) {
                    if (registration.watch != event->wd) continue;
                    const std::uint32_t events = event->mask & (registration.mask | kAlwaysDelivered);
                    if (events != 0) add(id, name, events);
                }
                if (event->mask & IN_IGNORED) {
                    for (auto& [id, registration] : registrations) {
                        if (registration.watch == event->wd) registration.watch = -1;
                    }
                }
            }
        }
        return due;
    }

    void deliver(const std::vector<Due>& due) {
        for (const auto& [id, event] : due) {
            if (stopping) return;
            WexBase::UnfairLockGuard delivering(deliveryMutex);
            std::shared_ptr<Handler> handler;
            {
                WexBase::UnfairLockGuard lock(mutex);
                const auto found = registrations.find(id);
                if (found == registrations.end()) continue;
                handler = found->second.handler;
            }
            (*handler)(event);
        }
    }
};

std::shared_ptr<FileWatcher> FileWatcher::start() {
    auto state = std::make_shared<State>();
    state->inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!state->inotify) throw PosixError("Could not set up inotify", errno);
    state->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state->wake) throw PosixError("Could not set up inotify", errno);
    return std::shared_ptr<FileWatcher>(new FileWatcher(std::move(state)));
}

FileWatcher::FileWatcher(std::shared_ptr<State> state)
    : state_(std::move(state)), thread_([state = state_] { state->run(); }) {
    // Set before any registration exists, so cancel() can tell the thread.
    state_->threadId = thread_.get_id();
}

FileWatcher::~FileWatcher() { stop(); }

void FileWatcher::stop() {
    const WexBase::UnfairLockGuard guard(stopLock_);
    if (!thread_.joinable()) return;
    state_->stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(state_->wake.get(), &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach(); // stopped from a handler: the thread ends after it
    } else {
        thread_.join();
    }
}

bool FileWatcher::isStopped() const { return state_->stopping; }

WexBase::Cancellable FileWatcher::watch(const std::filesystem::path& path, FileEvents events, Handler handler) {
    const std::uint32_t mask = events.rawValue & kRequestable;
    if (state_->stopping) throw PosixError("Could not watch " + path.string() + ": the watcher has stopped", ECANCELED);
    WexBase::UnfairLockGuard lock(state_->mutex);
    // IN_MASK_ADD: a path watched already keeps the kinds its other
    // registrations asked for; each registration filters its own.
    const int watch = ::inotify_add_watch(state_->inotify.get(), path.c_str(), mask | IN_MASK_ADD);
    if (watch < 0) throw PosixError("Could not watch " + path.string(), errno);
    const std::uint64_t id = state_->nextId++;
    state_->registrations.emplace(id, State::Registration{watch, mask, std::make_shared<Handler>(std::move(handler))});
    return WexBase::Cancellable([weak = std::weak_ptr<State>(state_), id] {
        if (const auto state = weak.lock()) state->cancel(id);
    });
}

} // namespace platform::posix
