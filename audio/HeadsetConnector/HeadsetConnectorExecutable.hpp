#pragma once

// Where production clients find the headset connection service: the build
// tree's executable when the running program lies in the build tree, else
// <prefix>/libexec/wexlo/HeadsetConnector. Its instances are declared once per
// process, before the first client connects; a declaration made earlier
// (a test's) is kept.

#include <filesystem>

namespace WexAudio {

std::filesystem::path headsetConnectorExecutable();

// Declares kHeadsetConnectorServiceName()'s instances at
// headsetConnectorExecutable() unless they are declared already. Once per process.
void declareHeadsetConnectorInstances();

} // namespace WexAudio
