#pragma once

// Maps and unmaps a window of this process's X display from a connection of
// its own, as a window manager does when it hides a window without Qt's
// hide() (another workspace, a withdrawn or tabbed frame): Qt then keeps the
// window's widgets visible and only hears that the window is not exposed.
// For tests and benches that run on the xcb platform under Xvfb; the program
// links libxcb.
//
//   WexTesting::setMappedAsWindowManager(window->winId(), false);   // true: maps it again

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace WexTesting {

// False when the display ($DISPLAY) cannot be reached.
inline bool setMappedAsWindowManager(std::uintptr_t window, bool mapped) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_void_cookie_t cookie =
        mapped ? xcb_map_window_checked(connection, id) : xcb_unmap_window_checked(connection, id);
    xcb_generic_error_t* error = xcb_request_check(connection, cookie);
    const bool done = error == nullptr;
    std::free(error);
    xcb_disconnect(connection);
    return done;
}

} // namespace WexTesting
