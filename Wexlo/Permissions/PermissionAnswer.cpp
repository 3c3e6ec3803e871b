/*
 * Runs a blocking read on a worker queue, then posts its status to the main queue for the
 * completion.
 */
#include "Wexlo/Permissions/PermissionAnswer.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace Wexlo {

void answerOnMain(const platform::dispatch::DispatchQueue& worker, std::function<PermissionStatus()> read,
                  Permission::Completion completion) {
    worker.async([read = std::move(read), completion = std::move(completion)] {
        // The capture initializer calls read() here on the worker, before posting, so the main
        // queue never waits for it.
        platform::dispatch::postToMain([status = read(), completion] { completion(status); });
    });
}

} // namespace Wexlo
