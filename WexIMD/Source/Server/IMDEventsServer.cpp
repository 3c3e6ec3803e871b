#include "WexIMD/Source/Server/IMDEventsServer.hpp"

#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace WexIMD {

namespace {

// Writes one event line with a single write, so each line reaches the reader
// whole and at once (standard output is a pipe; nothing is buffered).
void writeEventLine(const IMDDeviceEvent& event) {
    static WexBase::UnfairLock mutex;
    const std::string line = fmt::format("{},{},{}\n", event.type, event.connection, event.udid);
    const WexBase::UnfairLockGuard lock(mutex);
    // A failed write means the reader is gone; the watch sees the hang-up.
    (void)IMDWriteAll(STDOUT_FILENO, line);
}

} // namespace

IMDEventsServer::IMDEventsServer(std::function<void()> readerGone) : readerGone_(std::move(readerGone)) {}

IMDEventsServer::~IMDEventsServer() { stop(); }

int IMDEventsServer::start(IMDServerRuntime& runtime) {
    runtime.setTimeoutInterval(-1);
    runtime.initialize();
    const IMDStatus status = runtime.access().subscribeEvents(writeEventLine, subscription_);
    if (status != 0) return runtime.serializeErrorResponse(IMDErrorCreate("idevice_event_subscribe", status));

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        IMDWriteDiagnostic("FATAL: Unable to watch standard output\n");
        subscription_.cancel();
        return 1;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    // When the reader is gone (the service ended, even without signalling),
    // nobody wants the events any more and the server ends instead of lingering.
    watch_ = std::thread([this] {
        for (;;) {
            pollfd descriptors[2] = {{wakeRead_, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
            if (::poll(descriptors, 2, -1) < 0) {
                if (errno == EINTR) continue;
                IMDWriteDiagnostic("FATAL: Watching standard output failed\n");
                readerGone_();
                return;
            }
            if (descriptors[0].revents != 0) return;
            if ((descriptors[1].revents & (POLLERR | POLLHUP)) != 0) {
                readerGone_();
                return;
            }
        }
    });
    return 0;
}

void IMDEventsServer::stop() {
    if (wakeWrite_ >= 0) {
        ::close(wakeWrite_);
        wakeWrite_ = -1;
    }
    if (watch_.joinable()) watch_.join();
    if (wakeRead_ >= 0) {
        ::close(wakeRead_);
        wakeRead_ = -1;
    }
    subscription_.cancel();
}

} // namespace WexIMD
