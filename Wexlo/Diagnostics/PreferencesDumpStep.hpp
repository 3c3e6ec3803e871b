#pragma once

// The diagnosis step that files the preferences dump:
// "Preferences Information.json", the keyed form of
// TellkitCore::PreferencesDump in field order ("isUsingCloud",
// "syncedDefaults", "appGroupDefaults", "helperDefaults"; "batteryAlerts"
// never, since the dump leaves it absent), each domain as the Base64 text of
// its binary property list ("" for a domain that could not be read).
//
// GUARANTEES
// - run() does all its work on the caller's thread and has delivered,
//   once, before it returns.
// - The dump comes from SyncedPreferences::getDump(), which leaves out the
//   Host Swap keys and reads no keychain item.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"
#include "feedback-core/PreferencesDump.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace Wexlo {

class PreferencesDumpStep final : public TellkitCore::DiagnosisStep {
public:
    static constexpr std::int64_t order = 5;
    static constexpr const char* fileName = "Preferences Information";
    static const std::string& title();
    static bool shouldRun(const TellkitCore::Feedback& feedback);

    struct Options {
        // The dump; SyncedPreferences::getDump() of the process's preferences. Required.
        std::function<TellkitCore::PreferencesDump()> dump;
    };

    explicit PreferencesDumpStep(Options options);
    static TellkitCore::DiagnosisStepType type(Options options);

    bool isRunning() const override { return isRunning_; }
    std::string preferredFileExtension() const override { return "json"; }
    void run(const TellkitCore::Feedback& feedback, Completion completion) override;

private:
    const Options options_;
    bool isRunning_ = false;
};

} // namespace Wexlo
