#pragma once

// The application object of a process with a user interface: made first in
// main, before any use of the main queue, and alive until the process ends.
//
// GUARANTEES
// - It makes the QApplication. Without a display (neither WAYLAND_DISPLAY
//   nor DISPLAY set, or the platform plugin cannot connect) Qt runs on the
//   offscreen platform and hasDisplay() is false. An explicit
//   QT_QPA_PLATFORM is obeyed.
// - Qt Quick draws with OpenGL where an OpenGL context can be made, and
//   with its software renderer (one log line says so) where none can; a
//   renderer the program chose before, or QT_QUICK_BACKEND or
//   QSG_RHI_BACKEND, is kept.
// - Qt's own messages go to the system log (platform/log, subsystem
//   "org.qt-project.Qt", the message's category): warnings as notices,
//   criticals as errors, so that the terminal keeps the program's status
//   lines. Its end puts back the handler installed before.
// - It installs a main queue that the Qt event loop drives
//   (mainQueueInstance().replace): one posted event per wake drains what is
//   ready, on the main thread, also inside modal loops (alerts, dialogs).
//   Its end puts back the queue installed before; items still queued then
//   never run.
// - exit(status) runs the exit hooks, in the order added, then ends the
//   event loop with that status: exec() returns it, and main returns it
//   after its runtime has stopped. Called while no loop runs, the next
//   exec() returns the status at once.
//
//   int main(int argc, char** argv) {
//       platform::ui::UiApplication application(argc, argv);
//       application.addExitHook([] { flushLogs(); });
//       platform::dispatch::postToMain([] { showStatusItem(); });
//       return application.exec();
//   }

#include <functional>
#include <memory>

namespace platform::ui {

class UiApplication {
public:
    // argc and argv must outlive the object (Qt keeps them).
    UiApplication(int& argc, char** argv);
    ~UiApplication();
    UiApplication(const UiApplication&) = delete;
    UiApplication& operator=(const UiApplication&) = delete;

    // The application object of the process, if one has been made.
    static UiApplication* current();

    // Whether windows reach a screen (false on the offscreen platform).
    bool hasDisplay() const;
    // Whether Qt runs offscreen because no display answered (an explicit
    // QT_QPA_PLATFORM=offscreen is a choice, not this).
    bool foundNoDisplay() const;

    // Runs the event loop until the application quits; its status.
    int exec();

    // Adds a step that exit() runs before the process ends.
    void addExitHook(std::function<void()> hook);

    // Runs the exit hooks, then ends the event loop with `status` (main thread).
    void exit(int status);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform::ui
