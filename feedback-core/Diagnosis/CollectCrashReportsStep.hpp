#pragma once

// The diagnosis step that attaches the newest crash reports of the
// product's processes ("Crash Logs", "json"): at most four, newest first,
// from our crash-report folder (DiagnosticReports in the state folder, where
// the processes' fatal-signal writer puts them) and from the journal's
// core-dump entries of our executables. The payload is a JSON array of
// {"name", "payload" (Base64)}; none gives "[]".
//
// Only regular files are read (no symbolic links, FIFOs or folders), at most
// 4 MiB each; a larger or unreadable one is logged and left out.

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "platform/log/JournalReader.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

class CollectCrashReportsStep final : public DiagnosisStep, public std::enable_shared_from_this<CollectCrashReportsStep> {
public:
    struct Report {
        std::string name;
        WexBase::Data payload;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Report decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const Report&, const Report&) = default;
    };

    struct Options {
        // The crash-report folder; <state>/DiagnosticReports when empty.
        std::filesystem::path directory{};
        // Where core-dump entries come from; the system journal when null.
        std::shared_ptr<platform::log::JournalReader> journal{};
    };

    static constexpr std::int64_t order = 0;
    static const std::string& title();
    static constexpr const char* fileName = "Crash Logs";
    static bool shouldRun(const Feedback& feedback);
    static constexpr std::size_t limit = 4;
    static constexpr std::uint64_t maximumReportSize = 4 * 1024 * 1024;

    CollectCrashReportsStep();
    explicit CollectCrashReportsStep(Options options);

    bool isRunning() const override { return running_; }
    std::string preferredFileExtension() const override { return "json"; }
    void run(const Feedback& feedback, Completion completion) override;

    // The folder the fatal-signal writer of our processes writes into.
    static std::filesystem::path defaultDirectory();
    // The newest reports, newest first (at most `limit`); blocking.
    std::vector<Report> collect() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::atomic<bool> running_{false};
};

} // namespace TellkitCore
