#pragma once

// The login session and the desktop around it: sleep, lock, idle, screen
// saver, display power, Do Not Disturb and the inhibitor list.
//
// GUARANTEES
// - Readings ask afresh on every call and never throw (a source that does
//   not answer gives the stated fallback); listInhibitors() throws
//   SessionError when logind does not answer.
// - Observers run on the queue given at creation, one event at a time, in
//   the order the sources sent them; only signals from the current owner of
//   each bus name count, and a restarted service is followed.
// - The token ends the registration: no event starts after it ends.
//
//   auto session = SystemSession::make();
//   auto token = session->observe([](const SessionEvent& event) { ... });
//   bool locked = session->sessionState().value_or(SessionState{}).lockedHint;

#include "platform/session/SessionEvent.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::dispatch {
class DispatchQueue;
}

namespace platform::session {

class SessionError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

class SystemSession {
public:
    virtual ~SystemSession() = default;

    // Our logind session's properties; none without logind or a session.
    virtual std::optional<SessionState> sessionState() const = 0;
    // logind's inhibitors. Throws SessionError when logind does not answer.
    virtual std::vector<Inhibitor> listInhibitors() const = 0;
    // The desktop's screen saver; false where none answers.
    virtual bool isScreenSaverActive() const = 0;
    virtual DisplayPower displayPower() const = 0;
    // The desktop's Do Not Disturb; false where the desktop has none.
    virtual bool isDoNotDisturbEnabled() const = 0;

    [[nodiscard]] virtual WexBase::Cancellable observe(std::function<void(const SessionEvent&)> observer) = 0;

    // logind on the system bus and the desktop on the session bus, events on
    // `queue` (the main queue when none). Never fails: a bus or service that
    // is missing gives fallbacks until it appears.
    static std::shared_ptr<SystemSession> make(const platform::dispatch::DispatchQueue* queue = nullptr);
};

} // namespace platform::session
