/*
 * Runs the diagnosis steps that a feedback needs side by side and calls one handler when none is
 * pending any more. run() makes an item per step, arms a deadline for it and starts it; the step's
 * result comes back through the runner's queue to apply(), while a missed deadline goes to
 * expire(). Both change the item through setState() and then let checkCompetion() look for pending
 * ones. A generation number, raised by each run, keeps late results and deadlines of an earlier
 * run away from the current items.
 */
#include "feedback-core/Diagnosis/DiagnosisRunner.hpp"

#include "feedback-core/TellkitCore.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include <string>

namespace TellkitCore {

namespace {

// Rethrowing is the way to get at the text inside an exception_ptr; a null pointer is caught
// first, as it must not be rethrown.
std::string describe(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

// Touched only on the runner's queue.
struct DiagnosisRunner::Internals {
    explicit Internals(Options options)
        : queue(options.queue.value_or(platform::dispatch::mainQueue())), deadline(options.stepDeadline) {}

    platform::log::Logger logger{subsystem(), "DiagnosisRunner"};
    platform::dispatch::DispatchQueue queue;
    std::chrono::milliseconds deadline;
    std::function<void()> completionHandler;
    // Tells results of this run from those of an earlier one.
    std::size_t generation = 0;
    // Per item of the current run: its deadline, and whether it expired.
    std::vector<platform::dispatch::WorkItem> deadlines;
    // Sized for the whole run before a step starts, so apply() and expire() also use its size as
    // the bound for an index.
    std::vector<bool> expired;
};

std::shared_ptr<DiagnosisRunner> DiagnosisRunner::make(std::vector<DiagnosisStepType> steps) {
    return make(std::move(steps), Options{});
}

std::shared_ptr<DiagnosisRunner> DiagnosisRunner::make(std::vector<DiagnosisStepType> steps, Options options) {
    // run() takes weak_from_this(), which works only when a shared_ptr owns the runner.
    return std::shared_ptr<DiagnosisRunner>(new DiagnosisRunner(std::move(steps), std::move(options)));
}

DiagnosisRunner::DiagnosisRunner(std::vector<DiagnosisStepType> steps, Options options)
    : steps_(std::move(steps)), internals_(std::make_unique<Internals>(std::move(options))) {}

std::chrono::milliseconds DiagnosisRunner::stepDeadline() const { return internals_->deadline; }

DiagnosisRunner::~DiagnosisRunner() {
    // The deadline blocks hold the runner weakly and would do nothing; cancelling spares the queue
    // from carrying them until they are due.
    for (const auto& deadline : internals_->deadlines) deadline.cancel();
}

void DiagnosisRunner::run(const Feedback& feedback, std::function<void()> completion) {
    auto& in = *internals_;
    in.logger.debug("run(for:completion:) with " + std::to_string(items_.value().size()) + " item(s)");
    in.completionHandler = std::move(completion);
    for (const auto& deadline : in.deadlines) deadline.cancel();
    // If run 1 is followed by run 2, a result still carrying 1 is compared with 2 in apply() and
    // dropped.
    const std::size_t generation = ++in.generation;

    std::vector<DiagnosisItem> items;
    for (const auto& type : steps_) {
        if (!type.shouldRun(feedback)) continue;
        auto step = type.make();
        std::function<void()> stop;
        // The action owns the step, so it stays usable for as long as the form keeps a copy of the
        // item.
        if (step->isStoppable()) stop = [step] { step->stop(); };
        items.emplace_back(type, step, type.title(), DiagnosisItem::State::idle(), type.explainer(), std::move(stop));
    }
    // Published before the first step starts, because setState() looks items up by index in this
    // list.
    items_.set(items);
    in.deadlines.clear();
    in.expired.assign(items.size(), false);

    // With no step to wait for, the handler is called before run() returns, not later through the
    // queue.
    if (items.empty()) {
        in.logger.debug("No diagnostics required, skipping collection");
        if (in.completionHandler) in.completionHandler();
        return;
    }
    std::string ids;
    for (const auto& item : items) ids += (ids.empty() ? "" : ", ") + item.id();
    in.logger.debug("Will collect diagnostics: " + ids);

    std::weak_ptr<DiagnosisRunner> weak = weak_from_this();
    for (std::size_t index = 0; index < items.size(); ++index) {
        setState(index, DiagnosisItem::State::running());
        // The deadline is stored before the step starts, so apply() finds it under the same index
        // even when the step reports at once.
        in.deadlines.push_back(in.queue.asyncAfter(in.deadline, [weak, generation, index] {
            if (auto runner = weak.lock()) runner->expire(generation, index);
        }));
        // Copied into the callback, so a step can report from any thread without touching the
        // runner's members; the block on the queue then checks again whether the runner still
        // exists.
        const auto queue = in.queue;
        items[index].step_->run(feedback, [weak, queue, generation, index](DiagnosisStep::Result result) {
            if (weak.expired()) return;
            queue.async([weak, generation, index, result = std::move(result)]() mutable {
                if (auto runner = weak.lock()) runner->apply(generation, index, std::move(result));
            });
        });
    }
}

void DiagnosisRunner::apply(std::size_t generation, std::size_t index, DiagnosisStep::Result result) {
    auto& in = *internals_;
    if (generation != in.generation || index >= in.expired.size()) return;  // an earlier run's step
    // A copy, since setState() replaces the list that the item lives in.
    const std::string id = items_.value().at(index).id();
    if (in.expired[index]) {
        in.logger.error("Diagnostic step \"" + id + "\" reported after its deadline; the result is dropped");
        return;
    }
    in.deadlines[index].cancel();
    if (const auto* payload = std::get_if<WexBase::Data>(&result)) {
        in.logger.error("Diagnostic step \"" + id + "\" finished. Payload size = " + std::to_string(payload->size()));
        // The payload is moved, not copied, which is why its size is logged first.
        setState(index, DiagnosisItem::State::finished(std::move(*std::get_if<WexBase::Data>(&result))));
    } else {
        in.logger.error("Diagnostic step \"" + id + "\" failed with error \"" +
                        describe(std::get<std::exception_ptr>(result)) + "\"");
        setState(index, DiagnosisItem::State::failed());
    }
    checkCompetion();
}

void DiagnosisRunner::expire(std::size_t generation, std::size_t index) {
    auto& in = *internals_;
    if (generation != in.generation || index >= in.expired.size()) return;
    const auto item = items_.value().at(index);
    // A result may have been applied before this block got its turn; the finished or failed state
    // then stands.
    if (!item.state().isPending()) return;
    // Makes apply() drop whatever the step still reports, including a result that stop() itself
    // brings about.
    in.expired[index] = true;
    in.logger.error("Diagnostic step \"" + item.id() + "\" did not finish in time; it is stopped and counts as failed");
    item.step_->stop();
    setState(index, DiagnosisItem::State::failed());
    checkCompetion();
}

void DiagnosisRunner::setState(std::size_t index, DiagnosisItem::State state) {
    // Changes a copy and sets the whole list, so the new state is published through items_ in one
    // go. An index out of range throws.
    auto items = items_.value();
    items.at(index).state_ = std::move(state);
    items_.set(std::move(items));
}

void DiagnosisRunner::checkCompetion() {
    auto& in = *internals_;
    in.logger.debug("checkCompetion()");
    for (const auto& item : items_.value()) {
        // A failed item counts as done. With three items finished, failed and running, this
        // returns; when the third one ends, the handler is called.
        if (item.state().isPending()) return;
    }
    in.logger.debug("Runner completed");
    if (in.completionHandler) in.completionHandler();
}

} // namespace TellkitCore
