/*
 * Gathers crash reports from a folder and from the journal, and hands them over as one JSON
 * payload. run() moves to the step's own queue, where collect() first builds a list of light
 * candidates from both sources, sorts and cuts it, and then loads the contents of the files that
 * remain. The result goes to the main queue, where it is encoded and the completion is called.
 * Both hops hold the step weakly, so a step released in the meantime ends the work without a
 * completion call.
 */
#include "feedback-core/Diagnosis/CollectCrashReportsStep.hpp"

#include "feedback-core/Diagnosis/DiagnosisProcessNames.hpp"
#include "feedback-core/TellkitCore.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/PosixError.hpp"

#include <fcntl.h>

#include <algorithm>
#include <system_error>

using TellkitCore::CollectCrashReportsStep;

template <>
struct WexFoundation::Coding::RecordFields<CollectCrashReportsStep::Report> {
    using R = CollectCrashReportsStep::Report;
    // Writing and reading share this table, so changing a key here changes the format in both
    // directions.
    static constexpr auto table = fields(field("name", &R::name), field("payload", &R::payload));
};

namespace TellkitCore {

namespace {

// What systemd-coredump logs for each crash it catches.
constexpr const char* kCoredumpMessage = "MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1";

// A report that may still be cut from the list. A journal entry carries its text at once, while a
// file keeps just its path, so files beyond the limit are never opened.
struct Candidate {
    std::string name;
    // Seconds since 1970; none when it cannot be read.
    std::optional<double> created;
    std::optional<std::filesystem::path> path;  // a file, else `text`
    std::string text;
};

// The birth time where the file system keeps it, else the change of contents.
std::optional<double> creationTime(const std::filesystem::path& path) {
    const auto made = platform::posix::creationTime(path);
    if (!made) return std::nullopt;
    // Seconds with a fraction, the same scale as the journal's dates, so both kinds sort together:
    // 1700000000 s and 500000000 ns give 1700000000.5.
    return static_cast<double>(made->tv_sec) + made->tv_nsec / 1e9;
}

// The file's bytes: a regular file, not through a link, at most the cap.
WexBase::Data readReport(const std::filesystem::path& path) {
    platform::posix::FileDescriptor file;
    try {
        // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK
        // keeps a FIFO without a writer from blocking the queue. Both matter although collect()
        // has checked the type, because the entry may have been replaced since.
        file = platform::posix::FileDescriptor::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    } catch (const platform::posix::PosixError& failure) {
        // Rethrown with the error number kept, so that what() gives collect() a readable reason to
        // log.
        throw std::system_error(failure.code(), std::generic_category(), "cannot open");
    }
    struct stat info {};
    try {
        // Asks the open descriptor, not the path, so the checks below apply to the very file that
        // is read.
        info = file.status();
    } catch (const platform::posix::PosixError& failure) {
        throw std::system_error(failure.code(), std::generic_category(), "cannot read");
    }
    if (!S_ISREG(info.st_mode)) throw std::runtime_error("not a regular file");
    // A file of exactly 4194304 bytes still passes; one byte more is refused before any memory is
    // reserved for it.
    if (static_cast<std::uint64_t>(info.st_size) > CollectCrashReportsStep::maximumReportSize) {
        throw std::runtime_error("larger than " + std::to_string(CollectCrashReportsStep::maximumReportSize) + " bytes");
    }
    WexBase::Data bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    // One read may return less than asked for: of 10000 bytes, a first read of 4096 leaves 5904
    // for the next rounds. The buffer keeps its first size, so a file that grows meanwhile cannot
    // pass the cap.
    while (done < bytes.size()) {
        std::size_t count = 0;
        try {
            count = file.readSome(std::span(reinterpret_cast<char*>(bytes.data()) + done, bytes.size() - done));
        } catch (const platform::posix::PosixError& failure) {
            throw std::system_error(failure.code(), std::generic_category(), "cannot read");
        }
        // End of file before the expected size means the file has shrunk; the resize below then
        // drops the unfilled tail.
        if (count == 0) break;
        done += count;
    }
    bytes.resize(done);
    return bytes;
}

} // namespace

struct CollectCrashReportsStep::State {
    explicit State(Options options)
        : directory(options.directory.empty() ? defaultDirectory() : std::move(options.directory)),
          journal(options.journal ? std::move(options.journal) : platform::log::JournalReader::system()) {}

    const platform::log::Logger logger{subsystem(), "CollectCrashReportsStep"};
    const std::filesystem::path directory;
    const std::shared_ptr<platform::log::JournalReader> journal;
    // Walking the folder and reading the journal block, so they run here and not on the main
    // queue.
    platform::dispatch::DispatchQueue queue{"CollectCrashReports",
                                            {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}};
};

void CollectCrashReportsStep::Report::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

CollectCrashReportsStep::Report CollectCrashReportsStep::Report::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<Report>(decoder);
}

const std::string& CollectCrashReportsStep::title() {
    // Looked up once, at the first call, and kept for the life of the process. DiagnosisRunner
    // uses this text as the item's id.
    static const std::string text = WexFoundation::Bundle::localizationBundle()->localizedString("Crash Logs", "Crash Logs");
    return text;
}

bool CollectCrashReportsStep::shouldRun(const Feedback& feedback) {
    return feedback.reason.crashLogs == Feedback::Requirement::required;
}

std::filesystem::path CollectCrashReportsStep::defaultDirectory() {
    return platform::paths::stateDirectory() / "DiagnosticReports";
}

CollectCrashReportsStep::CollectCrashReportsStep() : CollectCrashReportsStep(Options{}) {}

CollectCrashReportsStep::CollectCrashReportsStep(Options options) : state_(std::make_shared<State>(std::move(options))) {}

std::vector<CollectCrashReportsStep::Report> CollectCrashReportsStep::collect() const {
    const auto& logger = state_->logger;
    std::vector<Candidate> candidates;

    std::error_code error;
    // A missing or unreadable folder sets the error and skips the loop, and the journal is still
    // read. Each increment overwrites the error, so a failed type check on one entry does not end
    // the walk, while a failed increment does.
    for (std::filesystem::recursive_directory_iterator entries(state_->directory, error), end; !error && entries != end;
         entries.increment(error)) {
        const auto& entry = *entries;
        const std::string name = entry.path().filename().string();
        // Folders are walked but never reported; links and special files are skipped.
        if (!entry.is_regular_file(error) || entry.is_symlink(error) || !mentionsDiagnosisProcess(name)) continue;
        candidates.push_back({name, creationTime(entry.path()), entry.path(), {}});
    }

    state_->journal->read({.matches = {kCoredumpMessage}}, [&](const platform::log::JournalEntry& entry) {
        const auto command = entry.field("COREDUMP_COMM");
        if (!command || !mentionsDiagnosisProcess(*command)) return true;
        const std::string pid = entry.field("COREDUMP_PID").value_or("0");
        // The entry's time is in microseconds. For command Wexlo, process 4321 and time
        // 1700000000123456 the name is "coredump-Wexlo-4321-1700000000.txt" and the date
        // 1700000000.123456. A missing process number becomes 0, a missing message an empty
        // payload.
        candidates.push_back({"coredump-" + *command + "-" + pid + "-" + std::to_string(entry.realtime / 1000000) + ".txt",
                              static_cast<double>(entry.realtime) / 1e6, std::nullopt,
                              entry.field("MESSAGE").value_or("")});
        return true;
    });

    // Newest first; a report without a date never goes before another.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.created && b.created && *a.created > *b.created;
    });
    // Cut before reading, so at most four files are loaded: of seven candidates the last three are
    // dropped here.
    if (candidates.size() > limit) {
        logger.debug("Found " + std::to_string(candidates.size()) + " reports, limiting output to " + std::to_string(limit));
        candidates.resize(limit);
    }
    std::vector<Report> reports;
    for (const auto& candidate : candidates) {
        if (!candidate.path) {
            reports.push_back({candidate.name, WexBase::Data(candidate.text.begin(), candidate.text.end())});
            continue;
        }
        try {
            // A file that cannot be read is left out and not replaced by an older one: four
            // candidates with one failure give three reports.
            reports.push_back({candidate.name, readReport(*candidate.path)});
        } catch (const std::exception& failure) {
            logger.error("Error reading file at " + candidate.path->string() + ": " + failure.what());
        }
    }
    logger.debug("Produced " + std::to_string(candidates.size()) + " report file(s)");
    return reports;
}

void CollectCrashReportsStep::run(const Feedback&, Completion completion) {
    running_ = true;
    // Needs a shared_ptr that owns the step; without one the weak pointer is empty and the block
    // below returns at once.
    std::weak_ptr<CollectCrashReportsStep> weak = weak_from_this();
    state_->queue.async([weak, completion = std::move(completion)] {
        auto step = weak.lock();
        if (!step) return;
        auto reports = step->collect();
        // Gives up the strong reference before the hop, so the waiting main-queue block does not
        // keep the step alive.
        step.reset();
        platform::dispatch::mainQueue().async([weak, completion, reports = std::move(reports)] {
            auto step = weak.lock();
            if (!step) return;
            // Cleared before the completion is called, so code reached from there already sees the
            // step as not running.
            step->running_ = false;
            try {
                const std::string json = WexFoundation::Coding::toJSON(reports);
                completion(WexBase::Data(json.begin(), json.end()));
            } catch (const std::exception& failure) {
                step->state_->logger.error(std::string("Failed to encode crash logs: ") + failure.what());
                // Reported, so the item does not stay running.
                completion(std::current_exception());
            }
        });
    });
}

} // namespace TellkitCore
