#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Logging/DiskLogFile.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/paths/Paths.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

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

// Made at each use (loggers copy it), so nothing outlives the exit handlers.
std::string foundationSubsystem() { return BuildIdentity::identifier("WexFoundation"); }

// The standard-defaults Boolean "WMDisableDiskLog".
std::optional<bool> readDisableDiskLogDefault() {
    return platform::defaults::Defaults::standard().boolForKey("WMDisableDiskLog");
}

// The disk-log switch: read once, at the first logging call of the process.
struct Switch {
    WexBase::UnfairLock mutex;
    std::function<std::optional<bool>()> reader WEX_GUARDED_BY(mutex) = readDisableDiskLogDefault;
    enum State { unread, on, off };
    std::atomic<State> state{unread};
};

Switch& diskLogSwitch() {
    static auto* value = new Switch;
    return *value;
}

// The app group's container; nullopt (with a fault) when there is none.
std::optional<fs::path> containerDirectory() {
    const auto& group = BuildIdentity::appGroupIdentifier();
    if (auto container = platform::paths::appGroupContainer(group)) return container;
    platform::log::Logger(foundationSubsystem(), "DiskLog")
        .fault("Couldn't get app group directory for \"" + group + "\"!");
    return std::nullopt;
}

// The container, or the user's private temporary folder when there is none.
fs::path baseDirectory() {
    if (auto container = containerDirectory()) return *container;
    return DiskLogFile::privateTemporaryPath();
}

std::optional<fs::path> containerLogsDirectory() {
    if (auto container = containerDirectory()) return *container / "Logs";
    return std::nullopt;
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
void appendEscapingLineBreaks(std::string& out, std::string_view text) {
    // Most messages hold no line break: two memchr scans find that at once.
    if (text.empty()) return;
    if (!std::memchr(text.data(), '\n', text.size()) && !std::memchr(text.data(), '\r', text.size())) {
        out.append(text);
        return;
    }
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        out.append(text.data() + plain, i - plain);
        out += c == '\n' ? "\\n" : "\\r";
        plain = i + 1;
    }
    out.append(text.data() + plain, text.size() - plain);
}

std::string escapeLineBreaks(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    appendEscapingLineBreaks(escaped, text);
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

    std::shared_ptr<Impl> withPrefix(std::optional<std::string> newPrefix) const {
        return std::make_shared<Impl>(subsystem, category, std::move(newPrefix), filter, maxLogFileSizeInMB,
                                      includesMilliseconds);
    }

    class Queue;
    static Queue& queue();
    // Writes batches on the "DiskLog" queue until nothing is left.
    static void drain();
};

// The lines of all loggers of the process waiting for the writer, packed one
// after another in one buffer (a header, then the text), bounded in bytes so
// that a writer that cannot keep up never makes callers wait: lines beyond
// the bound are dropped and counted.
class DiskLog::Impl::Queue {
public:
    static constexpr std::size_t kCapacity = 16 * 1024 * 1024;
    static constexpr std::size_t kKeptCapacity = 64 * 1024;

    struct Header {
        std::uint32_t logger; // index into Batch::loggers
        std::uint32_t length; // of the text that follows
        double time;          // of the call, seconds since 2001
    };
    struct Batch {
        std::string bytes;
        std::vector<std::shared_ptr<const Impl>> loggers;
        std::uint64_t dropped = 0;
    };

    // Queues one line whose text is the concatenation of `parts`, or counts
    // it as dropped when the queue is full. True when the writer is idle
    // and must be started.
    bool push(const std::shared_ptr<const Impl>& logger, Date time, std::initializer_list<std::string_view> parts) {
        std::size_t length = 0;
        for (const auto part : parts) length += part.size();
        const std::size_t cost = sizeof(Header) + length;
        WexBase::UnfairLockGuard guard(lock_);
        if (length > kCapacity || batch_.bytes.size() + cost > kCapacity) {
            ++batch_.dropped;
            return false;
        }
        if (batch_.loggers.empty() || batch_.loggers.back() != logger) batch_.loggers.push_back(logger);
        const Header header{static_cast<std::uint32_t>(batch_.loggers.size() - 1), static_cast<std::uint32_t>(length),
                            time.secondsSinceReferenceDate};
        batch_.bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
        for (const auto part : parts) batch_.bytes.append(part);
        return !std::exchange(writing_, true);
    }

    // Swaps everything queued, with the count of lines dropped since the
    // last batch, into `batch` (which must be empty). False, with the writer
    // marked idle, when nothing is left.
    bool take(Batch& batch) {
        WexBase::UnfairLockGuard guard(lock_);
        if (batch_.bytes.empty()) {
            writing_ = false;
            // An idle queue keeps no more than a small buffer after a burst.
            if (batch_.bytes.capacity() > kKeptCapacity) std::string().swap(batch_.bytes);
            return false;
        }
        std::swap(batch, batch_);
        return true;
    }

private:
    WexBase::UnfairLock lock_;
    Batch batch_ WEX_GUARDED_BY(lock_);
    bool writing_ WEX_GUARDED_BY(lock_) = false;
};

DiskLog::Impl::Queue& DiskLog::Impl::queue() {
    static auto* value = new Queue;
    return *value;
}

namespace {

// The open files of the process by "<folder>/<file>", touched only on the
// "DiskLog" queue.
std::map<std::string, std::unique_ptr<DiskLogFile>>& openFiles() {
    WEX_ASSERT_ON_QUEUE(diskLogQueue());
    static auto* files = new std::map<std::string, std::unique_ptr<DiskLogFile>>;
    return *files;
}

// "<timestamp> [<process>] ", the formatted second reused while it lasts.
void appendLinePrefix(std::string& out, Date time, bool withMilliseconds) {
    if (withMilliseconds) {
        out += formattedForLog(time, true);
    } else {
        // Leaked, like the queue: the writer may run during static destruction.
        struct Cache {
            double second = NAN;
            std::string text;
        };
        static auto* cache = new Cache;
        const double second = std::floor(time.unixTime());
        if (second != cache->second) {
            cache->text = formattedForLog(Date::fromUnixTime(second), false);
            cache->second = second;
        }
        out += cache->text;
    }
    out += " [";
    out += processName();
    out += "] ";
}

// One batch's text for one file.
struct FileText {
    DiskLogFile* file;
    std::int64_t maxFileSize;
    std::string text;
};

DiskLogFile& fileFor(const std::string& directoryName, const std::string& fileName,
                     const platform::log::Logger& internalLogger) {
    auto& file = openFiles()[directoryName + "/" + fileName];
    if (!file) file = std::make_unique<DiskLogFile>(containerLogsDirectory, directoryName, fileName, internalLogger);
    return *file;
}

} // namespace

void DiskLog::Impl::drain() {
    WEX_ASSERT_ON_QUEUE(diskLogQueue());
    Queue::Batch batch;
    std::vector<FileText> files;
    // The files' texts keep their buffers from batch to batch of one burst.
    while (queue().take(batch)) {
        for (auto& entry : files) entry.text.clear();
        const Impl* lastOwner = nullptr;
        std::size_t target = 0;
        std::string filtered;
        for (std::size_t at = 0; at < batch.bytes.size();) {
            Queue::Header header;
            std::memcpy(&header, batch.bytes.data() + at, sizeof header);
            std::string_view text(batch.bytes.data() + at + sizeof header, header.length);
            at += sizeof header + header.length;
            const Impl& owner = *batch.loggers[header.logger];
            if (owner.filter) {
                auto result = owner.filter(std::string(text));
                if (!result) continue;
                filtered = std::move(*result);
                text = filtered;
            }
            if (&owner != lastOwner) {
                DiskLogFile& file = fileFor(owner.logDirectoryName, owner.logFileName, owner.internalLogger);
                const auto found =
                    std::find_if(files.begin(), files.end(), [&](const FileText& entry) { return entry.file == &file; });
                target = static_cast<std::size_t>(found - files.begin());
                if (found == files.end()) files.push_back(FileText{&file, owner.maxLogFileSize, {}});
                lastOwner = &owner;
            }
            std::string& out = files[target].text;
            const Date time{header.time};
            if (batch.dropped > 0) {
                // The lines the full queue turned away are counted where the next one goes.
                const std::size_t start = out.size();
                appendLinePrefix(out, time, owner.includesMilliseconds);
                out += "\xE2\x80\xA6 " + std::to_string(batch.dropped) + " lines dropped";
                owner.logger.notice(std::string_view(out).substr(start));
                out += '\n';
                batch.dropped = 0;
            }
            const std::size_t start = out.size();
            appendLinePrefix(out, time, owner.includesMilliseconds);
            appendEscapingLineBreaks(out, text);
            owner.logger.notice(std::string_view(out).substr(start));
            out += '\n';
        }
        for (const auto& entry : files) entry.file->append(entry.text, entry.maxFileSize);
        // A drop count that no line carried (the filter removed them all)
        // goes back to the queue with this buffer and joins the next count.
        batch.bytes.clear();
        batch.loggers.clear();
    }
}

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
    const Date now = Date::now();
    const bool startWriter = impl_->prefix ? Impl::queue().push(impl_, now, {"[", *impl_->prefix, "] ", marker, message})
                                           : Impl::queue().push(impl_, now, {marker, message});
    if (startWriter) diskLogQueue().async([] { Impl::drain(); });
}

void DiskLog::flush() { diskLogQueue().sync([] {}); }

bool DiskLog::isEnabled() {
    auto& value = diskLogSwitch();
    auto state = value.state.load(std::memory_order_acquire);
    if (state != Switch::unread) return state == Switch::on;
    WexBase::UnfairLockGuard lock(value.mutex);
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
    WexBase::UnfairLockGuard lock(value.mutex);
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
