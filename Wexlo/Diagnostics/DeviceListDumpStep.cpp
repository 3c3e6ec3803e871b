/*
 * Turns one fetch of the device list into one JSON payload for a feedback report. run() creates a
 * Run and hands fetch() to the task queue; fetch() encodes the rows, then posts the delivery and
 * endRun()'s block to the main queue. The shared Run ties these together, and its flag settles
 * which delivery counts when stop() comes in between.
 */
#include "Wexlo/Diagnostics/DeviceListDumpStep.hpp"

#include "Wexlo/Diagnostics/DiagnosticDumps.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "feedback-core/TellkitCore.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/ValueJSON.hpp"

#include <fmt/format.h>

namespace Wexlo {

namespace {

const platform::log::Logger& deviceListLog() {
    static const platform::log::Logger instance{TellkitCore::subsystem(), "DeviceListDumpStep"};
    return instance;
}

} // namespace

const std::string& DeviceListDumpStep::title() {
    // Looked up once, at the first call; a later change of language does not alter it.
    static const std::string text =
        WexFoundation::Bundle::localizationBundle()->localizedString("Device Information", "Device Information");
    return text;
}

bool DeviceListDumpStep::shouldRun(const TellkitCore::Feedback& feedback) { return requiresApplicationLogs(feedback); }

DeviceListDumpStep::DeviceListDumpStep(Options options)
    : options_(std::move(options)),
      tasks_(options_.tasks.value_or(platform::dispatch::DispatchQueue(
          "DeviceListDumpStep", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}))) {}

TellkitCore::DiagnosisStepType DeviceListDumpStep::type(Options options) {
    return TellkitCore::DiagnosisStepType::of<DeviceListDumpStep>(std::move(options));
}

void DeviceListDumpStep::Run::deliver(Result result) {
    // exchange() returns the old value, so one caller alone sees false. A separate load and store
    // would let two threads both complete.
    if (!delivered.exchange(true)) completion(std::move(result));
}

void DeviceListDumpStep::run(const TellkitCore::Feedback&, Completion completion) {
    deviceListLog().debug("run(for:completion:)");
    auto run = std::make_shared<Run>(std::move(completion));
    run_ = run;
    isRunning_ = true;
    if (!listClient_) listClient_ = options_.makeListClient();
    listClient_->start();
    // The task carries its own run because run_ may be replaced before fetch() finishes.
    // shared_from_this() needs a step owned by a shared_ptr.
    tasks_.async([self = shared_from_this(), run] { self->fetch(run); });
}

void DeviceListDumpStep::fetch(const std::shared_ptr<Run>& run) {
    auto fetched = listClient_->fetchFilteredDevices();
    if (std::holds_alternative<DeviceListSource::FetchError>(fetched)) {
        // Kept as a successful payload: the report says why the list is missing.
        run->deliver(WexBase::Data(kFetchErrorPayload.begin(), kFetchErrorPayload.end()));
        return endRun(run);
    }
    auto& models = std::get<std::vector<WexBase::Value>>(fetched);
    // The count is taken here because the encoding below moves the rows out.
    deviceListLog().debug([&] { return fmt::format("Got {} view model(s) from device list", models.size()); });
    Result result;
    try {
        const auto text =
            WexBase::ValueJSON::write(WexBase::Value(std::move(models)), WexBase::JSONWriteOptions::foundationEncoder());
        result = WexBase::Data(text.begin(), text.end());
    } catch (...) {
        // An encoding failure reaches the completion as an error, unlike a failed fetch, which
        // arrives as data.
        const auto error = std::current_exception();
        deviceListLog().error("Failed to encode device list for feedback report: " + LodoFoundation::describe(error));
        result = error;
    }
    options_.mainQueue.async([run, result = std::move(result)]() mutable { run->deliver(std::move(result)); });
    endRun(run);
}

void DeviceListDumpStep::endRun(const std::shared_ptr<Run>& run) {
    // Queued after the delivery, so the item has its payload before the step stops running.
    options_.mainQueue.async([self = shared_from_this(), run] {
        // If a newer run() has replaced run_, this late block must leave the newer run's state
        // alone.
        if (self->run_ != run) return;
        self->isRunning_ = false;
        self->run_.reset();
    });
}

void DeviceListDumpStep::stop() {
    // run_ stays set until endRun()'s block, so a second stop() finds the flag taken and delivers
    // nothing.
    isRunning_ = false;
    // The run's one delivery: what the fetch brings later is dropped.
    if (run_) run_->deliver(WexBase::Data{});
}

} // namespace Wexlo
