/*
 * Gathers recent journal entries and power-source lists into the disk-log folder, packs that
 * folder and hands the archive's bytes to a completion on the main queue. run() moves the work to
 * the step's own queue, where onQueueCollectLogs() cleans up, collects and packs in that order,
 * since the packing takes whatever the folder then holds. State fixes the options and file names
 * at construction; only the output path may change later. The atomic stop flag is shared with the
 * journal read and the packing, and nothing here clears it once set.
 */
#include "feedback-core/Diagnosis/LogCollectorStep.hpp"

#include "feedback-core/Diagnosis/DiagnosisProcessNames.hpp"
#include "feedback-core/Diagnosis/LogArchive.hpp"
#include "feedback-core/Diagnosis/WellFormedText.hpp"
#include "feedback-core/TellkitCore.hpp"

#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/power/AccessoryPowerSources.hpp"
#include "platform/power/HostPowerSources.hpp"


#include <fstream>
#include <iterator>

namespace TellkitCore {

namespace {

constexpr auto kJournalSpan = std::chrono::minutes(10);

// Whether a journal entry comes from one of our processes.
bool isOurs(const platform::log::JournalEntry& entry) {
    for (const char* name : {"SYSLOG_IDENTIFIER", "_COMM"}) {
        if (const auto value = entry.field(name); value && mentionsDiagnosisProcess(*value)) return true;
    }
    // Only the file name of the executable counts, so a matching folder name in its path does not
    // make an entry ours.
    const auto executable = entry.field("_EXE");
    return executable && mentionsDiagnosisProcess(std::filesystem::path(*executable).filename().string());
}

// One entry as journalctl's JSON output writes it: the realtime stamp, then the fields, all text.
std::string journalLine(const platform::log::JournalEntry& entry) {
    WexBase::Value::Dictionary object;
    object.set("__REALTIME_TIMESTAMP", std::to_string(entry.realtime));
    for (const auto& [name, value] : entry.fields) object.set(name, wellFormedUTF8(value));
    return WexBase::ValueJSON::write(WexBase::Value(std::move(object))) + "\n";
}

void writePrivateFile(const std::filesystem::path& path, std::string_view text) {
    platform::posix::AtomicFile::replace(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0600);
}

WexBase::Data readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path.string());
    return WexBase::Data(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint64_t unixMicroseconds(const WexBase::Date& date) {
    const double seconds = date.secondsSinceReferenceDate + WexBase::Date::kReferenceFromUnix;
    // A date at or before the Unix epoch gives 0, as a negative double cannot be converted to an
    // unsigned integer; 1.5 seconds after it gives 1500000.
    return seconds > 0 ? static_cast<std::uint64_t>(seconds * 1e6) : 0;
}

} // namespace

struct LogCollectorStep::State {
    explicit State(Options options) : options(std::move(options)) {
        // The parameter hides the member of the same name and has been moved from, so the defaults
        // are filled in through the member.
        auto& o = this->options;
        if (o.logsDirectory.empty()) o.logsDirectory = WexFoundation::DiskLog::logsDirectoryURL();
        if (o.archiveDirectory.empty()) o.archiveDirectory = WexFoundation::DiskLog::archivedLogsDirectoryURL();
        if (!o.journal) o.journal = platform::log::JournalReader::system();
        if (!o.accessoryPowerSources) {
            o.accessoryPowerSources = [] { return platform::power::SystemAccessoryPowerSources().read(); };
        }
        if (!o.hostPowerSources) o.hostPowerSources = [] { return platform::power::HostPowerSources().read(); };
        if (!o.defaultsSwitch) {
            o.defaultsSwitch = [](std::string_view key) {
                // A switch that is not set counts as false, which leaves the collection on.
                return platform::defaults::Defaults::standard().boolForKey(key).value_or(false);
            };
        }
        if (!o.now) o.now = [] { return WexBase::Date::now(); };

        id = fileNameID(o.computerName.value_or(WexFoundation::ProcessInfo::computerName().value_or("Computer")), o.now());
        unifiedLogs = o.logsDirectory / ("UnifiedLogs-" + id + ".json");
        powerSources = o.logsDirectory / "PowerSources";
        output = o.archiveDirectory / ("WexloLogs-" + id + ".zip");
    }

    // Made when the step runs; the temporary folder when it cannot be.
    void prepareArchiveFolder() {
        std::string error;
        // On failure only the folder of `output` changes and the file name stays, so outputURL()
        // may give another path after the run than before it.
        if (platform::paths::ensureDirectory(options.archiveDirectory, &error)) return;
        logger.error("Failed to create log archive directory. " + error);
        output = platform::paths::temporaryDirectory() / output.filename();
    }

    // Looks at the folder's top level only and picks by name and extension, not by this run's id;
    // other files, such as plain logs, stay. A matching folder goes with its contents. A folder
    // that cannot be listed, for instance because it does not exist yet, is logged and left, and
    // one failed removal does not end the loop.
    void removePreviousRun(const std::filesystem::path& folder) const {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        if (error) {
            logger.error("Error deleting previously submitted log files: Couldn't enumerate files in log directory at " +
                         folder.string());
            return;
        }
        for (const auto& entry : entries) {
            const auto name = entry.path().filename().string();
            const auto extension = entry.path().extension().string();
            if (name != "PowerSources" && extension != ".zip" && extension != ".json") continue;
            std::error_code removal;
            std::filesystem::remove_all(entry.path(), removal);
            if (removal) {
                logger.error("Error deleting previously submitted log file at " + entry.path().string() + ": " +
                             removal.message());
            } else {
                logger.debug("Deleted previously submitted log file " + name);
            }
        }
    }

    void collectJournal(const std::atomic<bool>& stopped) const {
        logger.info("Collecting unified logs");
        const auto since = unixMicroseconds(options.now()) -
                           static_cast<std::uint64_t>(std::chrono::microseconds(kJournalSpan).count());
        std::string text;
        bool cut = false;
        const bool read = options.journal->read({.since = since}, [&](const platform::log::JournalEntry& entry) {
            // Returning false ends the read; true asks for the next entry, also when this one was
            // skipped.
            if (stopped) return false;
            if (!isOurs(entry)) return true;
            const std::string line = journalLine(entry);
            // Whole lines only, below the limit.
            if (text.size() + line.size() >= journalSizeLimit) {
                cut = true;
                return false;
            }
            text += line;
            return true;
        });
        // A stopped read may have ended anywhere, so this throws before the file is written.
        if (stopped) throw std::runtime_error("stopped");
        if (!read) logger.error("No journal to read: the unified-log file is empty");
        if (cut) logger.info("Unified logs cut at " + std::to_string(text.size()) + " bytes");
        writePrivateFile(unifiedLogs, text);
        logger.info("Collected " + std::to_string(text.size()) + " bytes of unified logs.");
    }

    void writePowerSources(const std::filesystem::path& folder, const PowerSources& read) const {
        std::string error;
        if (!platform::paths::ensureDirectory(folder, &error)) throw std::runtime_error(error);
        const auto sources = read();
        // No value means the read failed; an empty list is valid and writes no files.
        if (!sources) throw std::runtime_error("the power sources could not be read");
        std::size_t existing = 0;
        std::error_code listing;
        for (const auto& entry : std::filesystem::directory_iterator(folder, listing)) {
            if (!entry.path().filename().string().starts_with(".")) ++existing;
        }
        // Numbers go on from the files already there, not counting dot files: with 2 present,
        // three sources become 3.plist, 4.plist and 5.plist. After a successful cleanup they start
        // at 1.
        for (std::size_t i = 0; i < sources->size(); ++i) {
            const auto document = WexBase::ValuePropertyList::write(WexBase::Value((*sources)[i]), WexBase::PropertyListFormat::xml);
            platform::posix::AtomicFile::replace(folder / (std::to_string(existing + i + 1) + ".plist"), document, 0600);
        }
    }

    const platform::log::Logger logger{subsystem(), "LogCollectorStep"};
    Options options;
    std::string id;
    std::filesystem::path unifiedLogs;
    std::filesystem::path powerSources;
    std::filesystem::path output;
    platform::dispatch::DispatchQueue queue{"LogCollector", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}};
};

bool LogCollectorStep::shouldRun(const Feedback& feedback) {
    return feedback.reason.appLogs == Feedback::Requirement::required;
}

LogCollectorStep::LogCollectorStep() : LogCollectorStep(Options{}) {}

LogCollectorStep::LogCollectorStep(Options options) : state_(std::make_unique<State>(std::move(options))) {}

// Defined here because destroying the unique_ptr needs the full State type, which the header only
// declares.
LogCollectorStep::~LogCollectorStep() = default;

// Replaces characters that are separators or awkward in file names: "Lab PC: A/B" becomes
// "Lab_PC;_A-B", then a hyphen and the formatted date. Going byte by byte is fine for UTF-8, since
// these ASCII characters never occur inside a multibyte sequence.
std::string LogCollectorStep::fileNameID(std::string_view computerName, const WexBase::Date& date) {
    std::string id;
    for (const char c : computerName) {
        switch (c) {
        case ' ': id += '_'; break;
        case ':': id += ';'; break;
        case '/':
        case '\\': id += '-'; break;
        default: id += c;
        }
    }
    return id + "-" + WexFoundation::formattedForFilename(date);
}

const std::filesystem::path& LogCollectorStep::unifiedLogsURL() const { return state_->unifiedLogs; }
const std::filesystem::path& LogCollectorStep::powerSourcesDirectoryURL() const { return state_->powerSources; }
const std::filesystem::path& LogCollectorStep::outputURL() const { return state_->output; }

WexBase::Data LogCollectorStep::onQueueCollectLogs() {
    auto& state = *state_;
    const auto& logger = state.logger;
    logger.debug("onQueueCollectLogs()");
    // Has to come first: it may move the output to the temporary folder, and the second cleanup
    // below works on the output's parent folder.
    state.prepareArchiveFolder();
    state.removePreviousRun(state.options.logsDirectory);
    state.removePreviousRun(state.output.parent_path());

    std::string error;
    if (!platform::paths::ensureDirectory(state.options.logsDirectory, &error)) {
        logger.error("Cannot make the disk-log folder: " + error);
    }
    if (state.options.defaultsSwitch("WFDisableUnifiedLogsCollection")) {
        logger.info("Unified logs collection disabled by WFDisableUnifiedLogsCollection defaults flag");
    } else {
        try {
            state.collectJournal(stopped_);
        } catch (const std::exception& failure) {
            // A stop has to end the whole step, so it is passed on; any other journal failure is
            // logged and the remaining phases still run.
            if (stopped_) throw;
            logger.error(std::string("Unified log collection failed. ") + failure.what());
        }
    }
    if (state.options.defaultsSwitch("WFDisablePowerSourcesCollection")) {
        logger.info("Power source collection disabled by WFDisablePowerSourcesCollection defaults flag");
    } else {
        try {
            logger.info("Collecting power sources");
            // Both writes share one try block, so when the accessories fail the host sources are
            // not read. This phase does not look at the stop flag; a stop during it takes effect
            // in the packing.
            state.writePowerSources(state.powerSources / "Accessories", state.options.accessoryPowerSources);
            state.writePowerSources(state.powerSources / "Host", state.options.hostPowerSources);
            logger.info("Finished collecting power sources.");
        } catch (const std::exception& failure) {
            logger.error(std::string("Power source collection failed. ") + failure.what());
        }
    }
    // Runs after both collectors because it archives their files from the logs folder. Nothing
    // catches its exceptions here, so they reach run() and become the step's result.
    const auto packed = LogArchive::pack(state.options.logsDirectory, state.output, stopped_);
    if (!packed.leftOut.empty()) {
        logger.error("Left " + std::to_string(packed.leftOut.size()) + " items out of the log archive (listed in " +
                     LogArchive::leftOutNoteName + "), the first: " + packed.leftOut.front());
    }
    logger.debug("Log collector done");
    return readFile(state.output);
}

void LogCollectorStep::run(const Feedback&, Completion completion) {
    running_ = true;
    // The queued block holds no strong reference, so it does not keep a released step alive; if
    // the step is gone when the block starts, the completion is not called. The step must be owned
    // by a shared_ptr, as DiagnosisStepType::make provides, or this pointer is empty from the
    // start.
    std::weak_ptr<LogCollectorStep> weak = weak_from_this();
    state_->queue.async([weak, completion = std::move(completion)] {
        auto step = weak.lock();
        if (!step) return;
        DiagnosisStep::Result result;
        try {
            result = step->onQueueCollectLogs();
        } catch (...) {
            // Whatever was thrown is carried as the result, so a failed collection is reported
            // through the same completion as a payload.
            result = std::current_exception();
        }
        // Cleared before the completion is posted, so the completion finds the step no longer
        // running. The posted block captures only the completion and the result, not the step.
        step->running_ = false;
        step.reset();
        platform::dispatch::mainQueue().async([completion, result = std::move(result)] { completion(result); });
    });
}

} // namespace TellkitCore
