#pragma once

// The source of the about window's live picture: nodes appear, change, flash
// and go, and head poses arrive, each through a settable callback.
//
// GUARANTEES
// - Every callback runs on the main queue, with one value, never while the
//   provider holds a lock. A callback may be replaced at any time; the one
//   in place when a delivery runs gets it.
// - start() and stop() are called on the main queue; a second start() of a
//   running provider does nothing; stop() may be called in any state.
//
//   provider->setAddNode([weak](const AboutWindowNode& node) { ... });
//   provider->start();

#include "Wexlo/About/AboutWindowNode.hpp"

#include "WexCore/Feeds/RMQuaternion.hpp"

#include <functional>

namespace Wexlo {

class AboutWindowNodeProvider {
public:
    using NodeCallback = std::function<void(const AboutWindowNode&)>;
    using PoseCallback = std::function<void(const WexCore::RMQuaternion&)>;

    virtual ~AboutWindowNodeProvider() = default;

    // A node is announced for the first time.
    virtual void setAddNode(NodeCallback callback) = 0;
    // A known node was heard again (its new RSSI); flashNode follows at once.
    virtual void setUpdateNode(NodeCallback callback) = 0;
    virtual void setFlashNode(NodeCallback callback) = 0;
    // A node went away.
    virtual void setRemoveNode(NodeCallback callback) = 0;
    // Each new head pose.
    virtual void setPoseChanged(PoseCallback callback) = 0;

    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace Wexlo
