#pragma once

// Event taps on evdev. A tap opens the candidate nodes of the input folder
// (CandidatePolicy: media-only nodes, keyboards only when media-keys.conf
// names them), makes a uinput clone of each, grabs the node (EVIOCGRAB) and
// re-emits through the clone, in order, every event its callback does not
// swallow. The grabs last as long as the tap: they go when it is
// invalidated, and with the process.
//
// - Only the five media keys reach the callback (EvdevDecoder); modifiers are
//   the node's own key state (EVIOCGKEY) at the press.
// - SYN_DROPPED (the kernel dropped events) disables the tap as the system
//   would: the callback sees tapDisabledByTimeout, then events pass
//   unexamined until setEnabled(true).
// - Nodes that appear while the tap runs join it (inotify on the folder); a
//   node that goes away is dropped quietly, and the key-downs it had
//   swallowed are ended with a key-up the callback sees and nothing writes.
// - A failing clone write or read loop invalidates the tap.
// - The "session" placement (a desktop key grab) is not built: create()
//   answers nullptr for it.
//
// Access never needs root: a udev rule ("uaccess") or the group "input".

#include "platform/inputtap/EventTap.hpp"

#include <filesystem>
#include <functional>
#include <memory>

namespace platform::inputtap {

struct EvdevTapOptions {
    std::filesystem::path inputDirectory = "/dev/input";
    std::filesystem::path uinputPath = "/dev/uinput";
    // The user's list of keyboards; empty: media-keys.conf in the
    // configuration folder.
    std::filesystem::path configFile;
    // open(2) of a node; tests deny access through it.
    std::function<int(const std::filesystem::path&, int flags)> open;
    // Which nodes, by device name, the tap may consider at all; every node
    // when empty (tests keep the tap to their own devices).
    std::function<bool(const std::string& deviceName)> acceptsDevice;
};

class EvdevTapFactory final : public EventTapFactory {
public:
    explicit EvdevTapFactory(EvdevTapOptions options = {});

    std::shared_ptr<EventTap> create(TapPlacement placement, EventTap::Callback callback) override;

    // Whether this process may tap input now: /dev/uinput opens for writing
    // and a candidate node opens read-only (nothing is grabbed or made).
    static bool hasAccess(const EvdevTapOptions& options = {});

    // The name prefix of the clones, which a tap never reads.
    static constexpr const char* kCloneNamePrefix = "Wexlo media keys: ";

private:
    EvdevTapOptions options_;
};

} // namespace platform::inputtap
