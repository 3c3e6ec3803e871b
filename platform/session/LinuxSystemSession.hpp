#pragma once

// The real SystemSession: logind on the system bus, the desktop on the
// session bus.
//
// - Our session: $XDG_SESSION_ID, else GetSessionByPID of this process, else
//   the user's "Display" session; found again when logind restarts.
// - Screen saver: org.freedesktop.ScreenSaver, else org.gnome.ScreenSaver
//   (GetActive, ActiveChanged).
// - Display power: Mutter's PowerSaveMode (0 on, 1 to 3 off, else unknown);
//   without Mutter, off while UPower reports the lid closed and logind's
//   Docked is false; else on.
// - Do Not Disturb: GSettings org.gnome.desktop.notifications "show-banners"
//   false; else the notification server's "Inhibited"; else off.
//
// GUARANTEES
// - Each bus has a connection whose event loop thread takes signals, and
//   one for method calls (every call bounded by a time-out). A signal counts
//   only when its sender is the current owner of the name it belongs to.
// - Screen saver, display power and Do Not Disturb events are sent only when
//   the value differs from the last one sent.
// - A bus that goes away is logged in one error line and its services count
//   as gone (as when each gives up its name): readings give their fallbacks,
//   and a value that changes by it is sent. The other bus is not affected.

#include "platform/session/SystemSession.hpp"

#include <string>

namespace platform::session {

struct LinuxSessionOptions {
    // Events on this queue; the main queue when null.
    const platform::dispatch::DispatchQueue* queue = nullptr;
    // The GSettings schema holding "show-banners".
    std::string notificationsSchema = "org.gnome.desktop.notifications";
};

std::shared_ptr<SystemSession> makeLinuxSystemSession(const LinuxSessionOptions& options);

} // namespace platform::session
