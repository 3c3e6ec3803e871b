#pragma once

// One head attitude as a quaternion: the four components a
// HeadsetMotionReader sample carries, in the order x, y, z, w.

#include "WexCore/Feeds/HeadsetMotionReader.hpp"

namespace WexCore {

struct RMQuaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    static constexpr RMQuaternion fromSample(const HeadsetMotionReader::Sample& sample) {
        return {sample[0], sample[1], sample[2], sample[3]};
    }

    friend bool operator==(const RMQuaternion&, const RMQuaternion&) = default;
};

} // namespace WexCore
