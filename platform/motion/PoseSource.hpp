#pragma once

// A source of the audio listener's pose (the head orientation of a headset
// wearer), in place of the platform's relative-motion manager.
//
// GUARANTEES
// - A source delivers nothing on its own: its owner polls currentPose().
// - currentPose() never throws: it gives the latest pose, or none with an
//   optional error text.
// - systemPoseSource() gives null where the machine has no pose source (every
//   Linux machine today): callers take that as the source being absent.
//
//   auto source = platform::motion::systemPoseSource(queue);
//   if (source && source->startReceiving()) auto reading = source->currentPose();

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::motion {

// One pose; its attitude in the text form "<x, y, z, w>" (four numbers).
struct ListenerPose {
    std::string attitudeDescription;
};

// The answer of one poll: a pose, or none with an optional error.
struct PoseReading {
    std::optional<ListenerPose> pose;
    std::optional<std::string> error;
};

class PoseSource {
public:
    virtual ~PoseSource() = default;
    // Begins receiving poses; false when the source cannot start.
    virtual bool startReceiving() = 0;
    virtual PoseReading currentPose() = 0;
};

// Makes a source that works on `queue`, or null when there is none.
using PoseSourceProvider = std::function<std::shared_ptr<PoseSource>(const platform::dispatch::DispatchQueue& queue)>;

// The machine's pose source: null on Linux, which has no head-pose service.
std::shared_ptr<PoseSource> systemPoseSource(const platform::dispatch::DispatchQueue& queue);

} // namespace platform::motion
