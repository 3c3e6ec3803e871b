#include "WexIMD/Source/Server/IMDReplyChannel.hpp"

#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace WexIMD {

IMDReplyChannel::IMDReplyChannel(Sink sink, Terminate terminate)
    : sink_(std::move(sink)), terminate_(std::move(terminate)) {}

std::shared_ptr<IMDReplyChannel> IMDReplyChannel::standardOutput() {
    return std::make_shared<IMDReplyChannel>(
        [](std::string_view text) {
            std::fflush(stdout);
            while (!text.empty()) {
                const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
                if (written < 0 && errno == EINTR) {
                    continue;
                }
                if (written <= 0) {
                    return;
                }
                text.remove_prefix(static_cast<std::size_t>(written));
            }
        },
        [](int status) { _exit(status); });
}

bool IMDReplyChannel::write(std::string_view text) {
    const std::lock_guard lock(mutex_);
    if (replied_) {
        IMD_ERROR_DIAGNOSTIC("A reply was already written; dropping a second one.");
        return false;
    }
    replied_ = true;
    sink_(text);
    return true;
}

void IMDReplyChannel::writeAndTerminate(std::string_view text, int status) {
    const std::lock_guard lock(mutex_);
    if (replied_) {
        return;
    }
    replied_ = true;
    sink_(text);
    terminate_(status);
}

bool IMDReplyChannel::hasReplied() const {
    const std::lock_guard lock(mutex_);
    return replied_;
}

} // namespace WexIMD
