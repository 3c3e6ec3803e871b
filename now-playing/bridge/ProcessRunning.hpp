#pragma once

// Whether a process runs (platform::workspace::isProcessAlive): never for an
// identifier of 0 or below.

#include <cstdint>

namespace WexNowPlaying {

bool isProcessRunning(std::int32_t processIdentifier);

} // namespace WexNowPlaying
