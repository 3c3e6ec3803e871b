#pragma once

// Watches folders and files with inotify and calls back on a thread of the
// watcher's own.
//
// GUARANTEES
// - Handlers run on the watcher's thread, one at a time, with no lock of the
//   watcher held; they may watch, cancel and destroy the watcher.
// - The events read in one batch are merged: one call per registration and
//   file name, carrying every kind seen for that name (a rename shows as
//   several events but is one call).
// - `overflow` (the kernel's queue overflowed: events were lost; rescan) is
//   delivered to every registration, with an empty name. `ended` (the watched
//   path was removed or its file system unmounted) is delivered to its
//   registrations, which hear nothing more: watch again once it is back.
//   Neither needs to be asked for.
// - After a token's cancel() returns, its handler is not running and never
//   runs again, except when cancel() is called on the watcher's own thread
//   (from a handler): then it returns at once.
// - stop(), or destroying the watcher, ends its thread and waits for it (a
//   handler running finishes first; from a handler it returns at once and
//   the thread ends after it). No handler runs afterwards, watch() throws,
//   and tokens that outlive it do nothing.
//
// EXAMPLE
//   auto watcher = FileWatcher::start();
//   WexBase::Cancellable token = watcher->watch(folder, FileEvents::created | FileEvents::removed,
//       [](const FileEvent& event) { if (event.events.contains(FileEvents::created)) use(event.name); });

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::posix {

// Kinds of change, an option set (the raw values are inotify's bits).
struct FileEvents {
    std::uint32_t rawValue = 0;

    static const FileEvents created;    // a file appeared in the folder
    static const FileEvents written;    // a file open for writing was closed
    static const FileEvents modified;   // contents changed (every write)
    static const FileEvents attributes; // times, mode or owner changed
    static const FileEvents removed;    // a file in the folder, or the watched file, was deleted
    static const FileEvents movedIn;    // a file was renamed into the folder
    static const FileEvents movedOut;   // a file was renamed away, or the watched file was
    static const FileEvents overflow;   // events were lost (always delivered)
    static const FileEvents ended;      // the watch ended (always delivered)

    constexpr bool contains(FileEvents other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool intersects(FileEvents other) const { return (rawValue & other.rawValue) != 0; }
    friend constexpr FileEvents operator|(FileEvents a, FileEvents b) { return {a.rawValue | b.rawValue}; }
    friend constexpr FileEvents operator&(FileEvents a, FileEvents b) { return {a.rawValue & b.rawValue}; }
    friend bool operator==(FileEvents, FileEvents) = default;
};

inline constexpr FileEvents FileEvents::created{0x100};
inline constexpr FileEvents FileEvents::written{0x8};
inline constexpr FileEvents FileEvents::modified{0x2};
inline constexpr FileEvents FileEvents::attributes{0x4};
inline constexpr FileEvents FileEvents::removed{0x200 | 0x400};
inline constexpr FileEvents FileEvents::movedIn{0x80};
inline constexpr FileEvents FileEvents::movedOut{0x40 | 0x800};
inline constexpr FileEvents FileEvents::overflow{0x4000};
inline constexpr FileEvents FileEvents::ended{0x8000 | 0x2000};

struct FileEvent {
    // The file inside a watched folder; empty for the watched path itself
    // and for overflow.
    std::string name;
    FileEvents events;
};

class FileWatcher {
public:
    using Handler = std::function<void(const FileEvent& event)>;

    // A watcher with its thread. Throws PosixError when inotify is not
    // available (the per-user limit of instances is reached, say).
    static std::shared_ptr<FileWatcher> start();
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Calls handler with the given kinds of change of path (a folder: of the
    // files in it and of itself; a file: of itself). Throws PosixError when
    // path cannot be watched (missing, not readable, too many watches).
    WexBase::Cancellable watch(const std::filesystem::path& path, FileEvents events, Handler handler);

    // Ends the thread for good (see above); later calls do nothing.
    void stop();
    bool isStopped() const;

private:
    struct State;
    explicit FileWatcher(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    WexBase::UnfairLock stopLock_;
    std::thread thread_ WEX_GUARDED_BY(stopLock_);
};

} // namespace platform::posix
