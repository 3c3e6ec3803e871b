#pragma once

// The logger of every process. Each accepted line goes to the system log
// (subsystem and category, default level) and is appended to
// <logs>/<subsystem>/<category>.log in the app group's container, where the
// logs of all processes can be collected.
//
// Guarantees:
// - The caller only copies the line text into the process's one bounded
//   queue (16 MiB) and returns; it never waits for the disk. All file work
//   and system-log output happens on the one serial "DiskLog" queue of the
//   process, in the order the calls were made, across all loggers. When the
//   queue is full, lines are dropped and counted, and the next line written
//   is preceded by "… N lines dropped".
// - The writer takes everything queued at once and writes each file's part
//   with one write call; once per batch it checks whether the file was
//   removed or replaced (and opens it anew) and empties it when it is larger
//   than the cap.
// - One call is one line: "<timestamp> [<process>] [<prefix>] <marker><message>",
//   stamped with the time of the call; line feeds and carriage returns
//   inside it are written as \n and \r. A line cut short by a full disk is
//   ended with a line break before anything else is written to that file.
// - Files are opened for appending, so lines of several processes never
//   overwrite each other. Folders are created 0700, files 0600. When the log
//   folder cannot be created, lines go to the user's private temporary
//   folder ($TMPDIR/wexlo-<uid>, refused when another user owns it or others
//   may write to it), and each later batch tries the real folder again.
// - The Boolean default WMDisableDiskLog, read at the first logging call of
//   the process, silences every logger of the process (system log included);
//   the message is then not even built. debugLog and betaLog never write.
//
//   static const WexFoundation::DiskLog log(WexFoundation::BuildIdentity::identifier("WexCore"), "Scanner");
//   log.log("started");
//   log.warningLog([&] { return fmt::format("{} devices", count); });   // built only when logging is on
//   const auto scanner = log.prefixed("LEScanner");                      // "[LEScanner] ..."

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

class DiskLog {
public:
    // Applied to each line text just before it is written; nothing drops the line.
    using Filter = std::function<std::optional<std::string>(std::string)>;

    DiskLog(std::string subsystem, std::string category, std::optional<std::string> prefix, Filter filter,
            std::int64_t maxLogFileSizeInMB, bool includesMilliseconds);
    // The form every logger of the system uses: no prefix, no filter, a 10 MB
    // cap, timestamps in whole seconds.
    DiskLog(std::string subsystem, std::string category);

    // subsystem + "." + category; loggers are equal when their ids are.
    const std::string& id() const;
    const std::string& subsystem() const;
    const std::string& category() const;
    const std::optional<std::string>& prefix() const;
    // category + ".log"
    const std::string& logFileName() const;
    // The cap in bytes: megabytes × 1,000,000.
    std::int64_t maxLogFileSize() const;
    bool includesMilliseconds() const;

    // A logger for the same file whose lines start with "[prefix] ".
    DiskLog prefixed(std::string prefix) const;
    // As prefixed(), with the prefix "<existing prefix> : <prefix>".
    DiskLog appending(std::string prefix) const;

    void log(std::string_view message) const;
    // The message follows "⚠️ ".
    void warningLog(std::string_view message) const;
    // The message follows "🔴 ".
    void errorLog(std::string_view message) const;
    // Written as errorLog; the process goes on.
    void assertionFailure(std::string_view message) const;

    // Forms that build the message only when logging is on.
    template <class F>
        requires std::invocable<F&>
    void log(F&& message) const { if (isEnabled()) log(std::string_view(message())); }
    template <class F>
        requires std::invocable<F&>
    void warningLog(F&& message) const { if (isEnabled()) warningLog(std::string_view(message())); }
    template <class F>
        requires std::invocable<F&>
    void errorLog(F&& message) const { if (isEnabled()) errorLog(std::string_view(message())); }
    template <class F>
        requires std::invocable<F&>
    void assertionFailure(F&& message) const {
        if (isEnabled()) assertionFailure(std::string_view(message()));
    }

    // Never write; a message given as a function is never called.
    template <class M>
    void debugLog(M&&) const {}
    template <class M>
    void betaLog(M&&) const {}

    // Blocks until every line queued so far by this process has been written.
    static void flush();
    // False when WMDisableDiskLog was set at the first logging call of the process.
    static bool isEnabled();
    // Replaces the reader of WMDisableDiskLog and forgets the answer read so far.
    static void setDisableSwitchReaderForTesting(std::function<std::optional<bool>()> reader);

    // <app-group container>/Logs and <app-group container>/Library/ArchivedLogs
    // (below the user's private temporary folder when there is no container),
    // resolved at each call; nothing is created.
    static std::filesystem::path logsDirectoryURL();
    static std::filesystem::path archivedLogsDirectoryURL();

    // The foundation's XPC logger: category "XPC".
    static const DiskLog& xpc();

    friend bool operator==(const DiskLog& a, const DiskLog& b) { return a.id() == b.id(); }

private:
    struct Impl;
    explicit DiskLog(std::shared_ptr<Impl> impl);
    void enqueue(std::string_view marker, std::string_view message) const;

    std::shared_ptr<Impl> impl_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DiskLog> {
    std::size_t operator()(const WexFoundation::DiskLog& log) const noexcept {
        return std::hash<std::string>()(log.id());
    }
};
