#include "platform/motion/PoseSource.hpp"

namespace platform::motion {

std::shared_ptr<PoseSource> systemPoseSource(const platform::dispatch::DispatchQueue&) {
    // No Linux service reports a headset wearer's head pose.
    return nullptr;
}

} // namespace platform::motion
