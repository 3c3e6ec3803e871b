#pragma once

// The log subsystem of the service's HID integrations: the classic
// subsystem's name followed by ".HID".

#include <string>

namespace ClassicPeerAgent {

const std::string& hidLogSubsystem();

} // namespace ClassicPeerAgent
