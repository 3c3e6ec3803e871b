#pragma once

// The helper's "DashboardMenuExtraInstalled" announcement: sent once its
// tray icon is shown (at start when the desktop has no tray). Receivers get
// the unique bus name of the connection that sent it and must check that
// it is the helper before they believe it.
//
// GUARANTEES
// - The handler runs for each announcement after subscribe() returned and
//   before the token ends, on a thread of the implementation; it must not
//   block.

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <string>

namespace Wexlo {

class DashboardMenuExtraSignal {
public:
    virtual ~DashboardMenuExtraSignal() = default;

    static const std::string& name() {
        static const std::string member = "DashboardMenuExtraInstalled";
        return member;
    }

    [[nodiscard]] virtual WexBase::Cancellable subscribe(std::function<void(const std::string& sender)> handler) = 0;
};

} // namespace Wexlo
