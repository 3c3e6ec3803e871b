/*
 * Writes a short text report with a backtrace when the process receives one of the fatal signals
 * in kSignals, then lets that signal end the process. installCrashReportWriter() does the work
 * that must not happen inside a signal handler: it opens the folder, copies the names into fixed
 * buffers and loads the unwinder. The handlers are registered last, so they find that state
 * complete. handleFatalSignal() then calls writeReport(), which formats everything in Line buffers
 * on the stack.
 */
#include "platform/posix/CrashReportWriter.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace platform::posix {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t kFrames = 64;

// Prepared at installation; only read by the handler.
int folderDescriptor = -1;
char processName[64] = {};
char executable[512] = {};
// Set by the first installation, so later calls return true and change nothing; a failed attempt
// clears it so that another can be made.
std::atomic<bool> installed{false};
std::atomic<bool> writing{false};

// Async-signal-safe text building into a fixed buffer.
struct Line {
    char text[1024];
    std::size_t length = 0;

    void add(const char* value) {
        while (*value != '\0' && length + 1 < sizeof text) text[length++] = *value++;
    }
    void add(long long value) {
        char digits[24];
        std::size_t count = 0;
        const bool negative = value < 0;
        // Subtracting as unsigned also handles the smallest long long, whose magnitude does not
        // fit the signed type. Digits come out lowest first, so 407 is stored as 7, 0, 4 and
        // copied backwards below.
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 && count < sizeof digits);
        if (negative) add("-");
        while (count > 0 && length + 1 < sizeof text) text[length++] = digits[--count];
    }
    void writeTo(int descriptor) const {
        std::size_t done = 0;
        while (done < length) {
            const auto count = ::write(descriptor, text + done, length - done);
            if (count <= 0) return;
            done += static_cast<std::size_t>(count);
        }
    }
};

// A signal added to kSignals needs a case here too, or the report shows it only as "signal" beside
// its number.
const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

void writeReport(int signal) {
    const long long pid = ::getpid();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);

    // With the name "editor", process id 4242 and time 1700000000 this gives
    // "editor-4242-1700000000.crash".
    Line name;
    name.add(processName);
    name.add("-");
    name.add(pid);
    name.add("-");
    name.add(static_cast<long long>(now.tv_sec));
    name.add(".crash");
    name.text[name.length] = '\0';
    // Opened relative to the folder's descriptor, so the current directory plays no part. O_EXCL
    // refuses an existing file, and then no report is written.
    const int file = ::openat(folderDescriptor, name.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return;

    Line header;
    header.add("Process: ");
    header.add(processName);
    header.add("\nPID: ");
    header.add(pid);
    header.add("\nExecutable: ");
    header.add(executable);
    header.add("\nSignal: ");
    header.add(static_cast<long long>(signal));
    header.add(" (");
    header.add(signalName(signal));
    header.add(")\nTime: ");
    header.add(static_cast<long long>(now.tv_sec));
    header.add("\n\nBacktrace:\n");
    // Written before the backtrace is taken, so these lines are already in the file if walking a
    // damaged stack faults.
    header.writeTo(file);

    void* frames[kFrames];
    const int count = ::backtrace(frames, static_cast<int>(kFrames));
    ::backtrace_symbols_fd(frames, count, file);
    ::close(file);
}

// The signal is blocked while its own handler runs, so the one raised at the end is delivered on
// return, with the default action.
void handleFatalSignal(int signal) {
    const int savedErrno = errno;
    // Only the first fatal signal writes; a fault while writing ends the process.
    if (!writing.exchange(true)) writeReport(signal);
    errno = savedErrno;
    // SA_RESETHAND gave the signal back its default action.
    ::raise(signal);
}

} // namespace

bool installCrashReportWriter(const std::filesystem::path& folder, std::string_view name) {
    if (installed.exchange(true)) return true;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        installed = false;
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        installed = false;
        return false;
    }
    // At most 63 bytes are copied; the buffer starts zeroed, so a terminator follows. Slashes are
    // replaced below because the name becomes part of a file name: "tools/editor" turns into
    // "tools-editor".
    const std::size_t length = std::min(name.size(), sizeof processName - 1);
    std::memcpy(processName, name.data(), length);
    for (std::size_t i = 0; i < length; ++i) {
        if (processName[i] == '/') processName[i] = '-';
    }
    // readlink() adds no terminator, hence the byte held back. If it fails, the Executable line
    // stays empty.
    const auto linkLength = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (linkLength > 0) executable[linkLength] = '\0';

    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* warm[1];
    ::backtrace(warm, 1);

    // Static because the handler uses it long after this function has returned. A separate stack
    // lets the handler run when the normal one has overflowed; sigaltstack() sets it for the
    // calling thread only.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = handleFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND makes the raise in the handler end the process instead of entering the handler
    // again, and SA_ONSTACK selects the stack set above.
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    return true;
}

} // namespace platform::posix
