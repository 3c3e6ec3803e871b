/*
 * Carries one uninstall from the chosen kind to the request to quit. start() filters the task
 * types on the worker, runTasks() makes the tasks back on the main queue, and runNextTask() then
 * chains them through their completions until finish() shows the closing alert. The error list and
 * the kept-preferences flag gather along the way and are read once, for the alert's text. Tasks
 * and index are not reset, so a model serves a single run.
 */
#include "Wexlo/Uninstall/UninstallViewModel.hpp"

#include "Wexlo/Uninstall/DeletePreferencesUninstallTask.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexUI/WexUILog.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/AlertPresenter.hpp"

namespace Wexlo {

using Strings = WexFoundation::LocalizedStrings;

std::shared_ptr<UninstallViewModel> UninstallViewModel::make(Options options) {
    return std::shared_ptr<UninstallViewModel>(new UninstallViewModel(std::move(options)));
}

// The selected kind needs some value before a run; start() replaces it.
UninstallViewModel::UninstallViewModel(Options options)
    : options_(std::move(options)), logger_(WexUI::WexUILog::uninstall()),
      availableKinds_{UninstallKind::dataCleanup(), UninstallKind::basicUninstall(), UninstallKind::fullUninstall()},
      selectedKind_(UninstallKind::basicUninstall()) {}

void UninstallViewModel::start(const UninstallKind& kind, ModalSession modalSession) {
    selectedKind_ = kind;
    modalSession_ = std::move(modalSession);
    // isApplicable may wait on the login agent: never on the main queue.
    options_.context.worker.async([weak = weak_from_this(), context = options_.context, types = kind.taskTypes] {
        // Works on the captured copies of the context and the types, so the worker reads no member
        // that belongs to the main queue.
        std::vector<UninstallTaskType> applicable;
        for (const auto& type : types) {
            if (type.isApplicable(context)) applicable.push_back(type);
        }
        platform::dispatch::postToMain(weak, [applicable](UninstallViewModel& model) { model.runTasks(applicable); });
    });
}

// With nothing applicable the task list stays empty, and the first runNextTask() goes straight to
// finish().
void UninstallViewModel::runTasks(const std::vector<UninstallTaskType>& applicable) {
    std::string names;
    for (const auto& type : applicable) {
        tasks_.push_back(type.make(options_.context));
        names += (names.empty() ? "" : ",") + type.name;
    }
    logger_.log("Resolved tasks " + names + " for uninstall kind " + selectedKind_.id);
    runNextTask();
}

void UninstallViewModel::runNextTask() {
    logger_.log("runNextTask()");
    // The index starts at -1, so the first call moves it to task 0; after the last task it equals
    // the number of tasks.
    ++currentTaskIndex_;
    if (currentTaskIndex_ >= static_cast<std::int64_t>(tasks_.size())) {
        finish();
        return;
    }
    const auto task = tasks_[static_cast<std::size_t>(currentTaskIndex_)];
    logger_.log("Running task " + task->className());
    // Title and name are copied out beforehand, so the completion needs no pointer to its task.
    task->perform([weak = weak_from_this(), title = task->localizedTitle(), name = task->className()](
                      const WexBase::Outcome<void>& outcome) {
        const auto self = weak.lock();
        if (!self) return;
        if (const auto* failure = outcome.error()) {
            auto error = UninstallError::from(*failure);
            // A cancellation is the user's choice and not a failure. It is not filed, and only the
            // preferences task's cancellation changes the closing text.
            if (error.level() != UninstallError::Level::taskCancelled) {
                self->errors_.push_back({title, std::move(error)});
            } else if (name == DeletePreferencesUninstallTask::kClassName) {
                self->preferencesKept_ = true;
            }
        }
        self->runNextTask();
    });
}

std::string UninstallViewModel::finalInformativeText() const {
    // What was done: a run whose preferences the user kept says so.
    const auto& kept = selectedKind_.localizedFinalMessageKeepingPreferences;
    std::string text = preferencesKept_ && !kept.empty() ? kept : selectedKind_.localizedFinalMessage;
    std::string lines;
    for (const auto& filed : errors_) {
        const auto sentence = filed.error.localizedSentence();
        if (!sentence) continue;
        // Notes join the main text at once while other sentences are collected, so a note filed
        // after a warning still appears above the error heading.
        if (filed.error.level() == UninstallError::Level::note) text += "\n\n" + *sentence;
        else lines += (lines.empty() ? "" : "\n") + *sentence;
    }
    if (lines.empty()) return text;
    return text + "\n\n" + Strings::UNINSTALL_SOME_ERRORS_OCCURRED_TITLE() + "\n\n" + lines;
}

void UninstallViewModel::finish() {
    logger_.log("finish()");
    // The member is emptied before the call, so the session cannot be ended twice. A null session
    // is skipped.
    if (modalSession_) std::exchange(modalSession_, nullptr)();
    const bool resetData = selectedKind_.id == UninstallKind::dataCleanup().id;
    platform::ui::Alert alert{
        .messageText = resetData ? Strings::UNINSTALL_FINISHED_TITLE() : Strings::UNINSTALL_FAREWELL_TITLE(),
        .informativeText = finalInformativeText(),
        .buttons = {Strings::RESTART_HELPER_ALERT_CONFIRM_QUIT_BUTTON()},
        .style = platform::ui::Alert::Style::informational,
        .iconPath = resetData ? std::string() : options_.farewellIconPath};
    // The callback holds a copy of terminate and not the model, so the quit still happens if the
    // model is gone by the time the alert is answered.
    options_.context.alerts->present(std::move(alert), [terminate = options_.terminate](int) {
        if (terminate) terminate();
    });
}

} // namespace Wexlo
