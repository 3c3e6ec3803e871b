#pragma once

// The unified-log channel of the audio object layer: the main bundle's
// identifier (else "<vendor>.Wexlo") as subsystem, category "Default".

#include "platform/log/Logger.hpp"

namespace WexAudio {

const platform::log::Logger& objectLayerLog();

} // namespace WexAudio
