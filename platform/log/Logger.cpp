#include "platform/log/Logger.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#if WEXLO_HAVE_SYSTEMD
#include <systemd/sd-journal.h>
#endif

namespace platform::log {

namespace {

using Sink = std::function<void(const Entry&)>;

WexBase::UnfairLock sinkLock;
std::shared_ptr<const Sink> testSink WEX_GUARDED_BY(sinkLock);
// Read without the lock by isEnabled(), which runs for every lazy entry.
std::atomic<bool> hasTestSink{false};

std::shared_ptr<const Sink> currentTestSink() {
    WexBase::UnfairLockGuard guard(sinkLock);
    return testSink;
}

// WEXLO_LOG_DEBUG and WEXLO_VERBOSE, read once (and again on
// rereadEnvironment()): a getenv() on every line would race with a thread
// that sets another variable, and costs a walk of the environment.
constexpr int kDebugRequested = 1;
constexpr int kVerboseRequested = 2;
std::atomic<int> requestedOutput{-1};

int readRequestedOutput() {
    const bool debug = std::getenv("WEXLO_LOG_DEBUG") != nullptr;
    const bool verbose = std::getenv("WEXLO_VERBOSE") != nullptr;
    return (debug ? kDebugRequested : 0) | (verbose || debug ? kVerboseRequested : 0);
}

int requested() {
    int flags = requestedOutput.load(std::memory_order_relaxed);
    if (flags < 0) {
        flags = readRequestedOutput();
        requestedOutput.store(flags, std::memory_order_relaxed);
    }
    return flags;
}

bool debugRequested() { return (requested() & kDebugRequested) != 0; }

// Log lines on the terminal as well: WEXLO_VERBOSE (a program's --verbose
// sets it, so that the processes it starts follow), or debug logging.
bool verboseRequested() { return (requested() & kVerboseRequested) != 0; }

// Whether standard error is the journal's own stream (a unit started by
// systemd): the journal then already has what would be written to it.
bool standardErrorIsJournal() {
    static const bool isJournal = [] {
        const char* stream = std::getenv("JOURNAL_STREAM");
        struct stat status {};
        if (!stream || ::fstat(STDERR_FILENO, &status) != 0) return false;
        const auto expected = std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
        return expected == stream;
    }();
    return isJournal;
}

const char* levelName(Level level) {
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::defaultLevel: return "default";
    case Level::error: return "error";
    case Level::fault: return "fault";
    }
    return "default";
}

#if WEXLO_HAVE_SYSTEMD
int priority(Level level) {
    switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::defaultLevel: return LOG_NOTICE;
    case Level::error: return LOG_ERR;
    case Level::fault: return LOG_CRIT;
    }
    return LOG_NOTICE;
}

bool journalRuns() {
    static const bool runs = ::access("/run/systemd/journal/socket", W_OK) == 0;
    return runs;
}

bool sendToJournal(const Entry& entry) {
    const std::string fields[] = {
        "MESSAGE=" + std::string(entry.message),
        "PRIORITY=" + std::to_string(priority(entry.level)),
        "SUBSYSTEM=" + std::string(entry.subsystem),
        "CATEGORY=" + std::string(entry.category),
        std::string("SYSLOG_IDENTIFIER=") + program_invocation_short_name,
    };
    iovec vectors[std::size(fields)];
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        vectors[i].iov_base = const_cast<char*>(fields[i].data());
        vectors[i].iov_len = fields[i].size();
    }
    return ::sd_journal_sendv(vectors, static_cast<int>(std::size(fields))) >= 0;
}
#else
bool journalRuns() { return false; }
#endif

void sendToStandardError(const Entry& entry) {
    std::string line;
    line.reserve(entry.message.size() + 96);
    line += program_invocation_short_name;
    line += '[' + std::to_string(::getpid()) + "] <";
    line += entry.subsystem;
    line += ':';
    line += entry.category;
    line += "> ";
    if (entry.level != Level::defaultLevel) {
        line += levelName(entry.level);
        line += ": ";
    }
    line += entry.message;
    line += '\n';
    // One write per entry, so that entries of several threads do not mix.
    std::size_t offset = 0;
    while (offset < line.size()) {
        const auto written = ::write(STDERR_FILENO, line.data() + offset, line.size() - offset);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        offset += static_cast<std::size_t>(written);
    }
}

} // namespace

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

bool Logger::isEnabled(Level level) const {
    if (hasTestSink.load(std::memory_order_relaxed)) return true;
    switch (level) {
    case Level::debug: return debugRequested();
    case Level::info: return journalRuns() || debugRequested();
    case Level::defaultLevel:
    case Level::error:
    case Level::fault: return true;
    }
    return true;
}

void Logger::log(Level level, std::string_view message) const {
    const Entry entry{subsystem_, category_, level, message};
    if (const auto sink = currentTestSink()) {
        (*sink)(entry);
        return;
    }
    if (!isEnabled(level)) return;
    bool journaled = false;
#if WEXLO_HAVE_SYSTEMD
    journaled = journalRuns() && sendToJournal(entry);
#endif
    // The terminal carries the programs' own status lines; log lines reach it
    // only on request, errors and faults always (once, when it is not the
    // journal's stream).
    const bool serious = level == Level::error || level == Level::fault;
    if ((serious || verboseRequested()) && !(journaled && standardErrorIsJournal())) sendToStandardError(entry);
}

void rereadEnvironment() { requestedOutput.store(readRequestedOutput(), std::memory_order_relaxed); }

void setSinkForTesting(std::function<void(const Entry&)> sink) {
    WexBase::UnfairLockGuard guard(sinkLock);
    testSink = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
    hasTestSink.store(testSink != nullptr, std::memory_order_relaxed);
}

} // namespace platform::log
