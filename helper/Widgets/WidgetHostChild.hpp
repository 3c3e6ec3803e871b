#pragma once

// The widget host (wexlo-widgets) as the helper's child: it starts once the
// helper runs with widgets stored, or once the widgets are asked for, and
// ends with the helper.
//
// GUARANTEES
// - start() runs the program with no arguments, standard input on /dev/null
//   and the helper's standard output and error; the kernel sends it SIGTERM
//   when the helper ends without stop() (a crash, SIGKILL). A program that
//   cannot be started is said and the helper runs on without it. Later
//   calls, and calls after stop(), do nothing.
// - ensureRunning() starts the program, as start() does, when it has not
//   been started yet or has ended since (a crash, a kill); true when it runs
//   afterwards. After stop() and when it cannot be started: false. On the
//   main thread, as start().
// - stop() sends SIGTERM, waits up to the grace for the host to end, then
//   kills it, and reaps it; false when it had to be killed. Any thread.
//
//   WidgetHostChild host({.executable = folder / "wexlo-widgets", .say = say});
//   host.start();   // on the main thread, which lives as long as the process
//   (void)host.ensureRunning();   // the widgets were asked for
//   ...
//   (void)host.stop();

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "WexBase/UnfairLock.hpp"

namespace platform::posix {
class ChildProcess;
}

namespace WexloHelper {

class WidgetHostChild {
public:
    struct Options {
        std::filesystem::path executable;
        std::chrono::milliseconds grace{3000};
        std::function<void(std::string_view)> say = [](std::string_view) {};
    };

    explicit WidgetHostChild(Options options);
    ~WidgetHostChild();
    WidgetHostChild(const WidgetHostChild&) = delete;
    WidgetHostChild& operator=(const WidgetHostChild&) = delete;

    void start();
    bool ensureRunning();
    [[nodiscard]] bool stop();

private:
    const Options options_;
    WexBase::UnfairLock lock_;
    void spawn() WEX_REQUIRES(lock_);

    bool started_ WEX_GUARDED_BY(lock_) = false;
    bool stopped_ WEX_GUARDED_BY(lock_) = false;
    std::unique_ptr<platform::posix::ChildProcess> child_ WEX_GUARDED_BY(lock_);
};

} // namespace WexloHelper
