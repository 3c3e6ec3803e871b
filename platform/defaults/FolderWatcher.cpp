#include "platform/defaults/FolderWatcher.hpp"

#include "platform/defaults/DefaultsError.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace platform::defaults {

// Owned by the watcher and by its thread, so the thread can finish on its
// own when the watcher is destroyed from inside a callback.
struct FolderWatcher::Shared {
    int inotify = -1;
    int stop = -1; // an eventfd written once to stop the thread
    Callback callback;

    ~Shared() {
        if (inotify >= 0) ::close(inotify);
        if (stop >= 0) ::close(stop);
    }

    void run() {
        alignas(inotify_event) char buffer[16 * 1024];
        while (true) {
            pollfd descriptors[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
            if (::poll(descriptors, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (descriptors[1].revents != 0) return;
            const ssize_t length = ::read(inotify, buffer, sizeof buffer);
            if (length <= 0) {
                if (length < 0 && (errno == EINTR || errno == EAGAIN)) continue;
                return;
            }
            // One callback per file and batch: a rename shows as several events.
            std::set<std::string> names;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->mask & IN_Q_OVERFLOW) names.insert(std::string());
                if (event->len > 0) names.insert(std::string(event->name));
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            for (const auto& name : names) {
                std::uint64_t stopped = 0;
                if (::read(stop, &stopped, sizeof stopped) > 0) return; // stopped meanwhile
                callback(name);
            }
        }
    }
};

std::unique_ptr<FolderWatcher> FolderWatcher::start(const std::filesystem::path& folder, Callback callback) {
    auto shared = std::make_shared<Shared>();
    shared->callback = std::move(callback);
    shared->inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    shared->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (shared->inotify < 0 || shared->stop < 0) {
        throw DefaultsError("Could not set up inotify: " + std::system_category().message(errno));
    }
    constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;
    if (::inotify_add_watch(shared->inotify, folder.c_str(), kEvents) < 0) {
        throw DefaultsError("Could not watch " + folder.string() + ": " + std::system_category().message(errno));
    }
    return std::unique_ptr<FolderWatcher>(new FolderWatcher(std::move(shared)));
}

FolderWatcher::FolderWatcher(std::shared_ptr<Shared> shared)
    : shared_(std::move(shared)), thread_([shared = shared_] { shared->run(); }) {}

FolderWatcher::~FolderWatcher() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(shared_->stop, &one, sizeof one);
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach(); // destroyed from its own callback: the thread ends after it
    } else {
        thread_.join();
    }
}

} // namespace platform::defaults
