#pragma once

// The road of a permission whose reads block (a bus call, a wait for the
// user): the read runs on the permission's worker queue and its status is
// handed to the completion on the main queue.

#include "Wexlo/Permissions/Permission.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>

namespace Wexlo {

void answerOnMain(const platform::dispatch::DispatchQueue& worker, std::function<PermissionStatus()> read,
                  Permission::Completion completion);

} // namespace Wexlo
