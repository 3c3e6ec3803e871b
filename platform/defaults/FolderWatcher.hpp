#pragma once

// Watches one folder with inotify on a thread of its own and calls back with
// the name of each file that was written, created, replaced (renamed into
// place), moved away or deleted there; an empty name when events were lost
// (the kernel queue overflowed), so the caller rereads whatever it watches.
// Callbacks run one at a time on the watcher's thread and hold no lock of the
// watcher. Destroying the watcher stops the thread; it may be destroyed from
// inside its own callback.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::defaults {

class FolderWatcher {
public:
    using Callback = std::function<void(const std::string& fileName)>;

    // Throws DefaultsError when the watch cannot be set up.
    static std::unique_ptr<FolderWatcher> start(const std::filesystem::path& folder, Callback callback);
    ~FolderWatcher();
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

private:
    struct Shared;
    explicit FolderWatcher(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace platform::defaults
