#pragma once

// The file watcher that serves the process's observed defaults suites, owned
// by a program's ProcessThreads.
//
// GUARANTEES
// - Made by a runtime over its ProcessThreads: starts the watcher and
//   installs it as the process's for the object's life; suites that start
//   observing meanwhile watch through it.
// - threads.stop() (or the end of this object) stops it: its thread is
//   joined, nothing is heard through it afterwards, and the suites that
//   watched through it let go of it (their next observation watches again,
//   through the watcher in force then; none while this one is installed and
//   stopped).
// - Once it ends, a watcher of the process's own, made on first use, serves
//   later observations (tests, small tools).
// - Without inotify it reports one error line and installs nothing.
//
//   platform::dispatch::ProcessThreads threads;
//   platform::defaults::DefaultsWatching watching{threads};

#include <memory>

namespace platform::dispatch {
class ProcessThreads;
}
namespace platform::posix {
class FileWatcher;
}

namespace platform::defaults {

class DefaultsWatching {
public:
    explicit DefaultsWatching(platform::dispatch::ProcessThreads& threads);
    ~DefaultsWatching();
    DefaultsWatching(const DefaultsWatching&) = delete;
    DefaultsWatching& operator=(const DefaultsWatching&) = delete;

private:
    std::shared_ptr<platform::posix::FileWatcher> watcher_;
};

} // namespace platform::defaults
