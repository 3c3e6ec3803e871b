#pragma once

// The helper's services coordinator: it owns the device feeds as wexlo-feeds
// composes them (WexCore::DeviceFeedsHost: the headset feed, the mobile
// device feed and the accessory client, served under the helper's name with
// the helper's own members on the same object).
//
// GUARANTEES
// - Made by the helper's runtime before the launch gate: making it registers
//   the preferences' defaults (isHelperAppEnabled reads true when unset).
// - start() serves and starts the feeds, once; throws XPCError when the
//   helper's name cannot be served (taken by another process).
// - stop() ends every delivery, then takes the feeds down; false when
//   something still runs after its bound (the process must then not run
//   exit()). Call it off the main queue; later calls return true.

#include "WexCore/Feeds/DeviceFeedsHost.hpp"

#include <memory>

namespace WexUI {

class WexServicesCoordinator {
public:
    using Options = WexCore::DeviceFeedsHost::Options;

    explicit WexServicesCoordinator(Options options);
    ~WexServicesCoordinator();
    WexServicesCoordinator(const WexServicesCoordinator&) = delete;
    WexServicesCoordinator& operator=(const WexServicesCoordinator&) = delete;

    void start();
    // Before the quit alert; nothing needs saving yet.
    void prepareForPotentialAppTermination() {}
    [[nodiscard]] bool stop();

private:
    WexCore::DeviceFeedsHost feeds_;
    bool started_ = false;
};

} // namespace WexUI
