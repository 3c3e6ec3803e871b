#include "WexIMD/Source/Server/IMDEventsServer.hpp"

#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include "platform/posix/PosixError.hpp"

namespace WexIMD {

namespace {

// Writes one event line with a single write, so each line reaches the reader
// whole and at once (standard output is a pipe; nothing is buffered).
void writeEventLine(const IMDDeviceEvent& event) {
    static WexBase::UnfairLock mutex;
    const std::string line = fmt::format("{},{},{}\n", event.type, event.connection, event.udid);
    const WexBase::UnfairLockGuard lock(mutex);
    // A failed write means the reader is gone; the watch sees the hang-up.
    (void)IMDWriteAll(platform::posix::standardOutput, line);
}

} // namespace

IMDEventsServer::IMDEventsServer(std::function<void()> readerGone) : readerGone_(std::move(readerGone)) {}

IMDEventsServer::~IMDEventsServer() { stop(); }

int IMDEventsServer::start(IMDServerRuntime& runtime) {
    runtime.setTimeoutInterval(-1);
    runtime.initialize();
    const IMDStatus status = runtime.access().subscribeEvents(writeEventLine, subscription_);
    if (status != 0) return runtime.serializeErrorResponse(IMDErrorCreate("idevice_event_subscribe", status));

    try {
        wake_.emplace();
    } catch (const platform::posix::PosixError&) {
        IMDWriteDiagnostic("FATAL: Unable to watch standard output\n");
        subscription_.cancel();
        return 1;
    }
    // When the reader is gone (the service ended, even without signalling),
    // nobody wants the events any more and the server ends instead of lingering.
    watch_ = std::thread([this, &wake = *wake_] {
        for (;;) {
            platform::posix::DescriptorWait seen;
            try {
                seen = platform::posix::waitForDescriptor(platform::posix::standardOutput, 0, wake);
            } catch (const platform::posix::PosixError&) {
                IMDWriteDiagnostic("FATAL: Watching standard output failed\n");
                readerGone_();
                return;
            }
            if (seen.woken) return;
            if ((seen.revents & (POLLERR | POLLHUP)) != 0) {
                readerGone_();
                return;
            }
        }
    });
    return 0;
}

void IMDEventsServer::stop() {
    if (wake_) wake_->signal();
    if (watch_.joinable()) watch_.join();
    wake_.reset();
    subscription_.cancel();
}

} // namespace WexIMD
