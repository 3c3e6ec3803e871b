#pragma once

// One group of things an uninstall removes (the helper's registration, the
// preferences, the caches, the application). A kind (UninstallKind) lists
// task types; the run (UninstallViewModel) keeps each type that applies,
// makes its task and runs the tasks one after another.
//
// GUARANTEES
// - perform() is called once per task, on the main queue; its completion
//   runs exactly once, on the main queue, with success or the error that
//   ended it (an UninstallError).
// - A type's isApplicable may block (it reads the login agent): the run asks
//   it off the main queue.

#include "Wexlo/Uninstall/UninstallContext.hpp"
#include "Wexlo/Uninstall/UninstallError.hpp"

#include "WexBase/Outcome.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Wexlo {

class UninstallerTask {
public:
    using Completion = std::function<void(const WexBase::Outcome<void>& outcome)>;

    virtual ~UninstallerTask() = default;

    // The task's class name, for the run's log lines.
    virtual std::string className() const = 0;
    // The title the run files the task's failure under.
    virtual std::string localizedTitle() const = 0;
    virtual void perform(Completion completion) = 0;
};

// A task type as a kind lists it: its name, whether it applies now, and how
// its task is made.
struct UninstallTaskType {
    std::string name;
    std::function<bool(const UninstallContext&)> isApplicable;
    std::function<std::shared_ptr<UninstallerTask>(const UninstallContext&)> make;

    friend bool operator==(const UninstallTaskType& a, const UninstallTaskType& b) { return a.name == b.name; }
};

// The type of Task: its static isApplicable and a factory over its constructor.
template <class Task>
UninstallTaskType uninstallTaskType() {
    return {Task::kClassName, [](const UninstallContext& context) { return Task::isApplicable(context); },
            [](const UninstallContext& context) -> std::shared_ptr<UninstallerTask> { return std::make_shared<Task>(context); }};
}

} // namespace Wexlo
