#pragma once

// Runs the diagnosis steps that one feedback needs, side by side, and keeps
// one item per started step for the feedback form.
//
// GUARANTEES
// - run() keeps the step types whose shouldRun() holds, in the given order,
//   publishes their items once (all idle), then starts each (running); with
//   none it calls the completion at once, on the calling thread.
// - Every step result is applied on the runner's queue (the main queue
//   unless told): finished with the payload, or failed. The completion runs
//   there once no item is idle or running.
// - Every step has one deadline (120 s unless told): a step that has not
//   reported by then is asked to stop() and its item fails; its late result
//   is dropped, so a step that never reports cannot hold the submission.
// - Results for a released runner, or for an earlier run, are dropped.
// - items() subscribers get every new list synchronously, on the queue.
//
//   auto runner = DiagnosisRunner::make(builtInDiagnosisSteps());
//   auto token = runner->items().sink([](const auto& items) { show(items); });
//   runner->run(draft, [] { submit(); });

#include "feedback-core/Diagnosis/DiagnosisItem.hpp"
#include "feedback-core/Diagnosis/DiagnosisStep.hpp"
#include "feedback-core/Feedback.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace TellkitCore {

class DiagnosisRunner : public std::enable_shared_from_this<DiagnosisRunner> {
public:
    struct Options {
        // Where results are applied and the completion runs; the main queue when none.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        // How long a step may take, on the queue's clock.
        std::chrono::milliseconds stepDeadline{std::chrono::seconds(120)};
    };

    static std::shared_ptr<DiagnosisRunner> make(std::vector<DiagnosisStepType> steps);
    static std::shared_ptr<DiagnosisRunner> make(std::vector<DiagnosisStepType> steps, Options options);
    ~DiagnosisRunner();

    // As given, for a fresh runner on retry.
    const std::vector<DiagnosisStepType>& steps() const { return steps_; }
    // How long each step may take (Options::stepDeadline).
    std::chrono::milliseconds stepDeadline() const;
    const WexFoundation::Published<std::vector<DiagnosisItem>>& items() const { return items_; }

    // On the runner's queue.
    void run(const Feedback& feedback, std::function<void()> completion);
    // Calls the completion once nothing is pending (the name is kept as it was given).
    void checkCompetion();

private:
    DiagnosisRunner(std::vector<DiagnosisStepType> steps, Options options);
    void apply(std::size_t generation, std::size_t index, DiagnosisStep::Result result);
    void expire(std::size_t generation, std::size_t index);
    void setState(std::size_t index, DiagnosisItem::State state);

    struct Internals;
    const std::vector<DiagnosisStepType> steps_;
    WexFoundation::Published<std::vector<DiagnosisItem>> items_;
    std::unique_ptr<Internals> internals_;
};

} // namespace TellkitCore
