/*
 * Writes the preferences dump as JSON bytes and passes them to the diagnosis completion. run()
 * calls the supplied dump function, encodes its result and delivers within the same call, with no
 * queue involved. An exception from any of these steps before delivery becomes the Result instead,
 * so the completion gets either bytes or an error.
 */
#include "Wexlo/Diagnostics/PreferencesDumpStep.hpp"

#include "Wexlo/Diagnostics/DiagnosticDumps.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "feedback-core/TellkitCore.hpp"
#include "platform/log/Logger.hpp"

namespace Wexlo {

namespace {

const platform::log::Logger& preferencesLog() {
    static const platform::log::Logger instance{TellkitCore::subsystem(), "PreferencesDumpStep"};
    return instance;
}

} // namespace

const std::string& PreferencesDumpStep::title() {
    static const std::string text =
        WexFoundation::Bundle::localizationBundle()->localizedString("Preferences Information", "Preferences Information");
    return text;
}

bool PreferencesDumpStep::shouldRun(const TellkitCore::Feedback& feedback) { return requiresApplicationLogs(feedback); }

PreferencesDumpStep::PreferencesDumpStep(Options options) : options_(std::move(options)) {}

TellkitCore::DiagnosisStepType PreferencesDumpStep::type(Options options) {
    return TellkitCore::DiagnosisStepType::of<PreferencesDumpStep>(std::move(options));
}

void PreferencesDumpStep::run(const TellkitCore::Feedback&, Completion completion) {
    preferencesLog().debug("run(for:completion:)");
    // Stays true through the dump and the completion, so code called from either sees the step as
    // running.
    isRunning_ = true;
    Result result;
    try {
        // The dump is taken inside the try block, so its own exceptions are delivered like
        // encoding errors.
        const auto text =
            WexFoundation::Coding::toJSON(options_.dump(), WexBase::JSONWriteOptions::foundationEncoder());
        result = WexBase::Data(text.begin(), text.end());
    } catch (...) {
        result = std::current_exception();
        preferencesLog().error("Failed to encode preferences dump: " + LodoFoundation::describe(std::get<1>(result)));
    }
    completion(std::move(result));
    isRunning_ = false;
}

} // namespace Wexlo
