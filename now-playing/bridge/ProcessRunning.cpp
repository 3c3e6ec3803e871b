/*
 * Answers whether a process runs by handing its identifier unchanged to the workspace layer.
 */
#include "now-playing/bridge/ProcessRunning.hpp"

#include "platform/workspace/ProcessLiveness.hpp"

namespace WexNowPlaying {

bool isProcessRunning(std::int32_t processIdentifier) {
    return platform::workspace::isProcessAlive(processIdentifier);
}

} // namespace WexNowPlaying
