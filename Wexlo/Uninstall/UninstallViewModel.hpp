#pragma once

// Runs one uninstall: resolves the chosen kind's tasks, runs them one after
// another, then shows the closing alert and asks the application to quit.
//
// GUARANTEES
// - start() is called once, on the main queue. The task types' isApplicable
//   (which may block on the login agent) run on the context's worker; the
//   tasks are made, run and heard on the main queue, one at a time: each
//   task's completion starts the next. The chain holds the model weakly.
// - A failure never stops the run. Every failure except a cancellation is
//   kept in errors(), in run order, one entry per failure (two tasks with
//   the same title both stay).
// - The closing alert says what was done: when the user kept the
//   preferences, the kind's sentence for that, where it has one.
// - finish() ends the modal session, shows the alert with the one "Quit
//   Wexlo" button and, whatever the answer, calls terminate once.
//
//   auto model = UninstallViewModel::make({.context = context, .terminate = [] { app.quit(); }});
//   model->start(UninstallKind::dataCleanup(), endModalSession);

#include "Wexlo/Uninstall/UninstallKind.hpp"
#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Wexlo {

class UninstallViewModel : public std::enable_shared_from_this<UninstallViewModel> {
public:
    // Ends the application-modal session of the uninstall window.
    using ModalSession = std::function<void()>;

    struct Options {
        UninstallContext context{};
        // Asks the application to quit (it is not relaunched).
        std::function<void()> terminate{};
        // The picture of the closing alert after an uninstall (not after a
        // reset): the application's "Uninstall" image.
        std::string farewellIconPath{};
    };

    struct FiledError {
        std::string title;
        UninstallError error;
        friend bool operator==(const FiledError&, const FiledError&) = default;
    };

    static std::shared_ptr<UninstallViewModel> make(Options options);

    // dataCleanup, basicUninstall, fullUninstall.
    const std::vector<UninstallKind>& availableKinds() const { return availableKinds_; }
    // basicUninstall until a run starts.
    const UninstallKind& selectedKind() const { return selectedKind_; }
    std::int64_t currentTaskIndex() const { return currentTaskIndex_; }
    const std::vector<std::shared_ptr<UninstallerTask>>& tasks() const { return tasks_; }
    const std::vector<FiledError>& errors() const { return errors_; }

    void start(const UninstallKind& kind, ModalSession modalSession);

    // The closing alert's informative text: the kind's final message (its
    // sentence for kept preferences when the user kept them), then the
    // failures' sentences under UNINSTALL_SOME_ERRORS_OCCURRED_TITLE.
    std::string finalInformativeText() const;

private:
    explicit UninstallViewModel(Options options);
    void runTasks(const std::vector<UninstallTaskType>& applicable);
    void runNextTask();
    void finish();

    Options options_;
    WexFoundation::DiskLog logger_;
    std::vector<UninstallKind> availableKinds_;
    // Main-queue state.
    std::int64_t currentTaskIndex_ = -1;
    std::vector<std::shared_ptr<UninstallerTask>> tasks_;
    std::vector<FiledError> errors_;
    // The user kept the preferences (the preferences task was cancelled).
    bool preferencesKept_ = false;
    UninstallKind selectedKind_;
    ModalSession modalSession_;
};

} // namespace Wexlo
