/*
 * Hands one reply text to a sink and lets every later attempt fall away: write and
 * writeAndTerminate both go through claim() first, so whichever caller flips the flag owns the
 * output.
 */
#include "WexIMD/Source/Server/IMDReplyChannel.hpp"

#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <cstdio>
#include <unistd.h>

namespace WexIMD {

IMDReplyChannel::IMDReplyChannel(Sink sink, Terminate terminate)
    : sink_(std::move(sink)), terminate_(std::move(terminate)) {}

std::shared_ptr<IMDReplyChannel> IMDReplyChannel::standardOutput() {
    return std::make_shared<IMDReplyChannel>(
        [](std::string_view text) {
            // Text still in the stdio buffer goes out first, because the direct descriptor write
            // bypasses that buffer and would otherwise overtake it.
            std::fflush(stdout);
            // Nobody is left to tell when the reader of the reply is gone.
            (void)IMDWriteAll(platform::posix::standardOutput, text);
        },
        [](int status) { _exit(status); });
}

bool IMDReplyChannel::write(std::string_view text) {
    if (!claim()) {
        IMD_ERROR_DIAGNOSTIC("A reply was already written; dropping a second one.");
        return false;
    }
    sink_(text);
    return true;
}

void IMDReplyChannel::writeAndTerminate(std::string_view text, int status) {
    if (!claim()) {
        return;
    }
    sink_(text);
    terminate_(status);
}

bool IMDReplyChannel::hasReplied() const { return replied_.load(); }

} // namespace WexIMD
