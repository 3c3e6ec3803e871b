#pragma once

// The diagnosis step that files the device list as the user interface shows
// it: "Device Information.json", a JSON array of the view models' keyed forms
// (dates as seconds since 2001, data as Base64, "/" written "\/").
//
// GUARANTEES
// - run() and stop() are called on the main queue. run() starts the list
//   client (made once per step, at the first run), fetches on a task that
//   holds the step, and returns at once.
// - Each run delivers exactly once: the first of stop() (an empty payload),
//   a failed fetch (the 40-byte error text, from the task's thread) and the
//   encoded list or its encoding error (on the main queue) wins; one atomic
//   flag per run decides, so a stop() racing the task's delivery cannot
//   complete the report twice. The fetch is not cancelled.
// - After the delivery an end-of-run block on the main queue clears
//   isRunning and drops the completion, also after a stop().
//
//   auto type = DeviceListDumpStep::type({.makeListClient = makeClient, .mainQueue = mainQueue()});

#include "Wexlo/Diagnostics/DeviceListSource.hpp"

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Wexlo {

class DeviceListDumpStep final : public TellkitCore::DiagnosisStep,
                                 public std::enable_shared_from_this<DeviceListDumpStep> {
public:
    static constexpr std::int64_t order = 10;
    static constexpr const char* fileName = "Device Information";
    static const std::string& title();
    static bool shouldRun(const TellkitCore::Feedback& feedback);
    // Delivered as a success when the list cannot be fetched, so the report
    // still says why it has no list.
    static constexpr std::string_view kFetchErrorPayload = R"({"error": "Failed to fetch device list"})";

    struct Options {
        // Makes the device list client (an empty filter set, the first
        // filter-group behaviour, not one-shot). Required.
        std::function<std::shared_ptr<DeviceListSource>()> makeListClient;
        // Where the encoded list is delivered and each run ends. Required.
        platform::dispatch::DispatchQueue mainQueue;
        // Where the fetch waits; a queue of the step's own when none.
        std::optional<platform::dispatch::DispatchQueue> tasks{};
    };

    explicit DeviceListDumpStep(Options options);
    // The step's type, making each instance with these options.
    static TellkitCore::DiagnosisStepType type(Options options);

    bool isRunning() const override { return isRunning_; }
    bool isStoppable() const override { return isStoppable_; }
    void setStoppable(bool stoppable) { isStoppable_ = stoppable; }
    std::string preferredFileExtension() const override { return "json"; }
    void stop() override;
    void run(const TellkitCore::Feedback& feedback, Completion completion) override;

private:
    // One run's completion and its once-flag.
    struct Run {
        explicit Run(Completion completion) : completion(std::move(completion)) {}
        // Delivers unless the run has delivered already.
        void deliver(Result result);
        const Completion completion;
        std::atomic<bool> delivered{false};
    };

    void fetch(const std::shared_ptr<Run>& run);
    void endRun(const std::shared_ptr<Run>& run);

    const Options options_;
    const platform::dispatch::DispatchQueue tasks_;
    std::shared_ptr<DeviceListSource> listClient_;
    // The run under way (the kept completion); main queue only.
    std::shared_ptr<Run> run_;
    std::atomic<bool> isRunning_{false};
    std::atomic<bool> isStoppable_{true};
};

} // namespace Wexlo
