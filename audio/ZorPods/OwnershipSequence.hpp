#pragma once

// The steps that hand a headset's audio to this computer through the plug-in,
// link by link, SCO before A2DP (so that a following A2DP step keeps the
// microphone that the SCO step showed): ownership, hijack, unhide. A failed
// unhide stops the sequence with its error; the remaining links are skipped.

#include "audio/BTAudioHAL/BTAudioHALClient.hpp"

#include <stop_token>
#include <vector>

namespace WexAudio {

// Throws what unhide throws.
void runOwnershipSequence(BTAudioHALClient& hal, const std::vector<BTAudioHALClient::ConnectionType>& connections,
                          bool ownershipHijack, const WexFoundation::WCBluetoothAddress& address,
                          bool waitForResponse, std::stop_token stop);

} // namespace WexAudio
