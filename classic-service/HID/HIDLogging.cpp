/*
 * Builds the subsystem name on the first call and returns that same string afterwards.
 */
#include "classic-service/HID/HIDLogging.hpp"

#include "WexClassic/Subsystem.hpp"

namespace ClassicPeerAgent {

const std::string& hidLogSubsystem() {
    static const std::string subsystem = WexClassic::subsystemName() + ".HID";
    return subsystem;
}

} // namespace ClassicPeerAgent
