#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace WexFoundation {

namespace fs = std::filesystem;
using platform::log::Level;

namespace {

constexpr std::string_view kWarningMarker = "\xE2\x9A\xA0\xEF\xB8\x8F "; // U+26A0 U+FE0F
constexpr std::string_view kErrorMarker = "\xF0\x9F\x94\xB4 ";          // U+1F534

// All file writing and system-log output of lines of this process.
const platform::dispatch::DispatchQueue& diskLogQueue() {
    static const auto* queue = [] {
        auto* created = new platform::dispatch::DispatchQueue(
            "DiskLog", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated});
        // Lines still queued when the process exits are written before static
        // objects are destroyed, so none is lost and the queue never writes
        // through a destroyed object.
        std::atexit([] {
            if (!diskLogQueue().isCurrent()) diskLogQueue().sync([] {});
        });
        return created;
    }();
    return *queue;
}

const std::string& foundationSubsystem() {
    static const auto* subsystem = new std::string(BuildIdentity::identifier("WexFoundation"));
    return *subsystem;
}

// The standard-defaults Boolean "WMDisableDiskLog".
std::optional<bool> readDisableDiskLogDefault() {
    return platform::defaults::Defaults::standard().boolForKey("WMDisableDiskLog");
}

// The disk-log switch: read once, at the first logging call of the process.
struct Switch {
    std::mutex mutex;
    std::function<std::optional<bool>()> reader = readDisableDiskLogDefault;
    enum State { unread, on, off };
    std::atomic<State> state{unread};
};

Switch& diskLogSwitch() {
    static auto* value = new Switch;
    return *value;
}

// The app group's container, or the temporary folder (with a fault) when
// there is none.
fs::path baseDirectory() {
    const auto& group = BuildIdentity::appGroupIdentifier();
    if (auto container = platform::paths::appGroupContainer(group)) return *container;
    platform::log::Logger(foundationSubsystem(), "DiskLog")
        .fault("Couldn't get app group directory for \"" + group + "\"!");
    return platform::paths::temporaryDirectory();
}

// A subsystem or category as one safe path component.
std::string pathComponent(std::string name) {
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

// One call is one line: line breaks inside a message are written as \n and \r.
std::string escapeLineBreaks(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::int64_t capInBytes(std::int64_t megabytes) {
    std::int64_t bytes = 0;
    if (__builtin_mul_overflow(megabytes, std::int64_t{1'000'000}, &bytes)) return INT64_MAX;
    return bytes;
}

const std::string& processName() {
    static const auto* name = new std::string(escapeLineBreaks(program_invocation_short_name));
    return *name;
}

} // namespace

struct DiskLog::Impl {
    std::string id;
    std::string subsystem;
    std::string category;
    std::optional<std::string> prefix;
    Filter filter;
    std::int64_t maxLogFileSizeInMB;
    std::int64_t maxLogFileSize;
    bool includesMilliseconds;
    std::string logDirectoryName;
    std::string logFileName;
    platform::log::Logger logger;
    platform::log::Logger internalLogger;

    // Touched only on the "DiskLog" queue.
    std::optional<fs::path> directory;
    int fd = -1;

    Impl(std::string subsystemName, std::string categoryName, std::optional<std::string> prefixText, Filter lineFilter,
         std::int64_t capInMB, bool milliseconds)
        : id(subsystemName + "." + categoryName),
          subsystem(std::move(subsystemName)),
          category(std::move(categoryName)),
          prefix(std::move(prefixText)),
          filter(std::move(lineFilter)),
          maxLogFileSizeInMB(capInMB),
          maxLogFileSize(capInBytes(capInMB)),
          includesMilliseconds(milliseconds),
          logDirectoryName(pathComponent(subsystem)),
          logFileName(pathComponent(category) + ".log"),
          logger(subsystem, category),
          internalLogger(foundationSubsystem(), "DiskLog(" + category + ")") {}

    ~Impl() {
        if (fd >= 0) ::close(fd);
    }

    std::shared_ptr<Impl> withPrefix(std::optional<std::string> newPrefix) const {
        return std::make_shared<Impl>(subsystem, category, std::move(newPrefix), filter, maxLogFileSizeInMB,
                                      includesMilliseconds);
    }

    // The logger's folder: <base>/Logs/<subsystem>, created when missing; the
    // temporary folder itself when it cannot be created.
    fs::path resolveDirectory() const {
        const auto folder = baseDirectory() / "Logs" / logDirectoryName;
        std::error_code error;
        if (fs::is_directory(folder, error)) return folder;
        internalLogger.debug("Creating log output directory at " + folder.string());
        std::string failure;
        if (platform::paths::ensureDirectory(folder, &failure)) return folder;
        logger.fault("Failed to create log output directory at " + folder.string() + ": " + failure);
        return platform::paths::temporaryDirectory();
    }

    fs::path eventLogPath() {
        if (!directory) directory = resolveDirectory();
        return *directory / logFileName;
    }

    void closeFile() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Gives up the file and finds the folder again (re-creating it); the next
    // line opens the file anew.
    void fail(const std::string& what) {
        internalLogger.error("Failed to write event to log file: " + what);
        closeFile();
        directory = resolveDirectory();
    }

    void write(std::string text) {
        if (filter) {
            auto filtered = filter(std::move(text));
            if (!filtered) return;
            text = std::move(*filtered);
        }
        const auto path = eventLogPath();

        // A file that was removed or replaced since it was opened is opened
        // anew, so that lines never go to a file nobody can read.
        struct stat onDisk {};
        const bool exists = ::stat(path.c_str(), &onDisk) == 0;
        if (fd >= 0) {
            struct stat held {};
            if (!exists || ::fstat(fd, &held) != 0 || held.st_ino != onDisk.st_ino || held.st_dev != onDisk.st_dev) {
                closeFile();
            }
        }
        if (fd < 0) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                fail("Failed to create event log file at " + path.string() + ": " + std::strerror(errno));
                return;
            }
        }

        const std::int64_t size = exists ? static_cast<std::int64_t>(onDisk.st_size) : 0;
        if (size > maxLogFileSize) {
            internalLogger.notice("Purging log file: reached size limit");
            if (::ftruncate(fd, 0) != 0) {
                fail(std::string("truncation failed: ") + std::strerror(errno));
                return;
            }
        }

        std::string line = formattedForLog(Date::now(), includesMilliseconds);
        line += " [";
        line += processName();
        line += "] ";
        line += escapeLineBreaks(text);
        logger.notice(line);
        line += '\n';

        std::size_t offset = 0;
        while (offset < line.size()) {
            const auto written = ::write(fd, line.data() + offset, line.size() - offset);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                fail(std::string("write failed: ") + std::strerror(written < 0 ? errno : EIO));
                return;
            }
            offset += static_cast<std::size_t>(written);
        }
    }
};

DiskLog::DiskLog(std::string subsystem, std::string category, std::optional<std::string> prefix, Filter filter,
                 std::int64_t maxLogFileSizeInMB, bool includesMilliseconds)
    : impl_(std::make_shared<Impl>(std::move(subsystem), std::move(category), std::move(prefix), std::move(filter),
                                   maxLogFileSizeInMB, includesMilliseconds)) {}

DiskLog::DiskLog(std::string subsystem, std::string category)
    : DiskLog(std::move(subsystem), std::move(category), std::nullopt, nullptr, 10, false) {}

DiskLog::DiskLog(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

const std::string& DiskLog::id() const { return impl_->id; }
const std::string& DiskLog::subsystem() const { return impl_->subsystem; }
const std::string& DiskLog::category() const { return impl_->category; }
const std::optional<std::string>& DiskLog::prefix() const { return impl_->prefix; }
const std::string& DiskLog::logFileName() const { return impl_->logFileName; }
std::int64_t DiskLog::maxLogFileSize() const { return impl_->maxLogFileSize; }
bool DiskLog::includesMilliseconds() const { return impl_->includesMilliseconds; }

DiskLog DiskLog::prefixed(std::string prefix) const { return DiskLog(impl_->withPrefix(std::move(prefix))); }

DiskLog DiskLog::appending(std::string prefix) const {
    if (impl_->prefix) prefix = *impl_->prefix + " : " + prefix;
    return prefixed(std::move(prefix));
}

void DiskLog::log(std::string_view message) const { enqueue({}, message); }
void DiskLog::warningLog(std::string_view message) const { enqueue(kWarningMarker, message); }
void DiskLog::errorLog(std::string_view message) const { enqueue(kErrorMarker, message); }
void DiskLog::assertionFailure(std::string_view message) const { enqueue(kErrorMarker, message); }

void DiskLog::enqueue(std::string_view marker, std::string_view message) const {
    if (!isEnabled()) return;
    std::string text;
    text.reserve((impl_->prefix ? impl_->prefix->size() + 3 : 0) + marker.size() + message.size());
    if (impl_->prefix) {
        text += '[';
        text += *impl_->prefix;
        text += "] ";
    }
    text += marker;
    text += message;
    diskLogQueue().async([impl = impl_, text = std::move(text)]() mutable { impl->write(std::move(text)); });
}

void DiskLog::flush() { diskLogQueue().sync([] {}); }

bool DiskLog::isEnabled() {
    auto& value = diskLogSwitch();
    auto state = value.state.load(std::memory_order_acquire);
    if (state != Switch::unread) return state == Switch::on;
    std::lock_guard lock(value.mutex);
    state = value.state.load(std::memory_order_relaxed);
    if (state == Switch::unread) {
        const auto disabled = value.reader ? value.reader() : std::nullopt;
        state = disabled.value_or(false) ? Switch::off : Switch::on;
        value.state.store(state, std::memory_order_release);
    }
    return state == Switch::on;
}

void DiskLog::setDisableSwitchReaderForTesting(std::function<std::optional<bool>()> reader) {
    auto& value = diskLogSwitch();
    std::lock_guard lock(value.mutex);
    value.reader = std::move(reader);
    value.state.store(Switch::unread, std::memory_order_release);
}

fs::path DiskLog::logsDirectoryURL() { return baseDirectory() / "Logs"; }

fs::path DiskLog::archivedLogsDirectoryURL() { return baseDirectory() / "Library" / "ArchivedLogs"; }

const DiskLog& DiskLog::xpc() {
    static const auto* log = new DiskLog(foundationSubsystem(), "XPC");
    return *log;
}

} // namespace WexFoundation
