#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

namespace WexIMD {

namespace {

// The delay between a termination signal and the exit.
constexpr long kTerminationDelayNanoseconds = 250'000'000;

// Writes one event line with a single write, so each line reaches the reader
// whole and at once (standard output is a pipe; nothing is buffered).
void writeEventLine(const IMDDeviceEvent& event) {
    static WexBase::UnfairLock mutex;
    const std::string line = fmt::format("{},{},{}\n", event.type, event.connection, event.udid);
    const WexBase::UnfairLockGuard lock(mutex);
    // A failed write means the reader is gone; the main loop sees the hang-up and ends.
    (void)IMDWriteAll(STDOUT_FILENO, line);
}

const char* signalName(int number) {
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

[[noreturn]] void terminate(WexBase::Cancellable& subscription, int number) {
    IMDWriteDiagnostic(fmt::format("Received {}, terminating\n", signalName(number)));
    subscription.cancel();
    timespec delay{0, kTerminationDelayNanoseconds};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
    std::fflush(stdout);
    _exit(0);
}

} // namespace

void IMDEventsServerMain(int, char**) {
    // The termination signals are blocked before the libraries start any
    // thread (every thread inherits the mask), then read from a signalfd on
    // the main thread.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int number : {SIGINT, SIGTERM, SIGABRT}) {
        sigaddset(&signals, number);
    }
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        IMDWriteDiagnostic("FATAL: Unable to block the termination signals\n");
        _exit(1);
    }
    const int signalDescriptor = signalfd(-1, &signals, SFD_CLOEXEC);
    if (signalDescriptor < 0) {
        IMDWriteDiagnostic("FATAL: Unable to read the termination signals\n");
        _exit(1);
    }

    IMDServerRuntime& runtime = IMDServerRuntime::process();
    runtime.setTimeoutInterval(-1);
    runtime.initialize();

    WexBase::Cancellable subscription;
    const IMDStatus status = runtime.access().subscribeEvents(writeEventLine, subscription);
    if (status != 0) {
        const int exitStatus = runtime.serializeErrorResponse(IMDErrorCreate("idevice_event_subscribe", status));
        _exit(exitStatus);
    }

    // Besides the signals, watch standard output: when its reader is gone
    // (the service ended, even without signalling), nobody wants the events
    // any more and the server ends instead of lingering.
    for (;;) {
        pollfd descriptors[2] = {{signalDescriptor, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
        if (::poll(descriptors, 2, -1) < 0) {
            if (errno == EINTR) continue;
            IMDWriteDiagnostic("FATAL: Waiting for the termination signals failed\n");
            _exit(1);
        }
        if ((descriptors[1].revents & (POLLERR | POLLHUP)) != 0) {
            subscription.cancel();
            _exit(0);
        }
        if ((descriptors[0].revents & POLLIN) == 0) continue;
        signalfd_siginfo info{};
        const ssize_t count = ::read(signalDescriptor, &info, sizeof info);
        if (count == static_cast<ssize_t>(sizeof info)) {
            terminate(subscription, static_cast<int>(info.ssi_signo));
        }
        if (count < 0 && errno != EINTR && errno != EAGAIN) {
            IMDWriteDiagnostic("FATAL: Reading the termination signals failed\n");
            _exit(1);
        }
    }
}

} // namespace WexIMD
