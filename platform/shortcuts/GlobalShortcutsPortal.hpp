#pragma once

// System-wide keyboard shortcuts through the desktop portal's
// org.freedesktop.portal.GlobalShortcuts (session bus, object
// /org/freedesktop/portal/desktop). The portal binds shortcuts to a session
// of this connection; the desktop decides the key combination (it may ask
// the user, starting from the preferred trigger) and sends Activated when
// the user presses it.
//
// Every portal call answers with a Request object; its Response signal
// carries the result. The Request's path is known before the call
// (/org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being this
// connection's unique name without the ':' and with '.' as '_'), so the
// layer listens there before it calls.
//
// GUARANTEES
// - open() answers only when the portal offers the interface (the session's
//   portal reached, started by the bus if need be, and its "version"
//   readable); otherwise it throws GlobalShortcutsError with code
//   unavailable and the reason.
// - bind() replaces what was bound: it closes the previous session, makes a
//   new one and binds the shortcuts to it; an empty list leaves no session.
//   It blocks up to Options::responseTimeout (the desktop may show a
//   dialog); call it off the bus thread (never from `activated`).
// - Signals are taken only from the portal's owner, and Activated only for
//   the current session. When that owner leaves the bus, the session is
//   gone: `lost` runs once and Activated is no longer taken. `activated` runs on the layer's bus thread, one at
//   a time; none runs once the destructor has returned.
// - The destructor closes the session and ends the bus thread.
//
//   auto portal = GlobalShortcutsPortal::open({.activated = [](const std::string& id) { run(id); }});
//   portal->bind({{.id = "ShowProxCard", .description = "Show status window", .preferredTrigger = "CTRL+ALT+p"}});

#include "WexBase/Error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::shortcuts {

// One shortcut to bind: its id (what Activated names), what it does, and the
// trigger the application would like (the "shortcuts" XDG form, e.g.
// "CTRL+SHIFT+a"); the desktop may choose another.
struct Shortcut {
    std::string id{};
    std::string description{};
    std::optional<std::string> preferredTrigger{};
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// A shortcut as the portal reports it bound: the trigger it chose, as text
// for people (empty when it has none yet).
struct BoundShortcut {
    std::string id{};
    std::string description{};
    std::string triggerDescription{};
    friend bool operator==(const BoundShortcut&, const BoundShortcut&) = default;
};

class GlobalShortcutsError : public WexBase::Error {
public:
    enum class Code {
        // No session bus, no portal, or a portal without GlobalShortcuts.
        unavailable,
        // The desktop or the user refused (Response 1 or 2), or the reply was malformed.
        refused,
        // No Response within the bound.
        timedOut,
        // The bus call failed.
        busFailure,
    };
    GlobalShortcutsError(Code code, std::string description) : Error(std::move(description)), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

class GlobalShortcutsPortal {
public:
    struct Options {
        std::string busName{"org.freedesktop.portal.Desktop"};
        // The application's desktop id (the basename of its .desktop file),
        // registered with the portal before any other call
        // (org.freedesktop.host.portal.Registry) so that the desktop knows
        // whose shortcuts these are; a portal without the registry is used
        // without it. Empty: not registered.
        std::string appId{};
        // Bounds each bus call.
        std::chrono::milliseconds callTimeout{5000};
        // Bounds the wait for a Request's Response.
        std::chrono::milliseconds responseTimeout{120000};
        // A bound shortcut was pressed: its id. On the layer's bus thread.
        std::function<void(const std::string& id)> activated{};
        // The portal left the bus (its owner changed or it ended) or the bus
        // went away: nothing is bound any more. Once, on the bus thread; a
        // new portal takes a new GlobalShortcutsPortal.
        std::function<void()> lost{};
    };

    // Throws GlobalShortcutsError (unavailable) when the portal does not
    // offer global shortcuts.
    static std::unique_ptr<GlobalShortcutsPortal> open(Options options);
    ~GlobalShortcutsPortal();
    GlobalShortcutsPortal(const GlobalShortcutsPortal&) = delete;
    GlobalShortcutsPortal& operator=(const GlobalShortcutsPortal&) = delete;

    // The portal's interface version.
    std::uint32_t version() const;

    // Binds exactly these shortcuts (see GUARANTEES) and answers what the
    // portal bound. Throws GlobalShortcutsError.
    std::vector<BoundShortcut> bind(const std::vector<Shortcut>& shortcuts);
    // What the current session has bound; empty without a session. Throws
    // GlobalShortcutsError.
    std::vector<BoundShortcut> list();

    // The XDG "shortcuts" trigger form of a Linux key (evdev code) with
    // modifiers; none for a key it has no name for. Modifiers are named
    // SHIFT, CTRL, ALT and LOGO, in that order.
    struct Modifiers {
        bool shift = false;
        bool control = false;
        bool alt = false;
        bool logo = false;
    };
    static std::optional<std::string> trigger(int evdevKeyCode, Modifiers modifiers);

    // A Request's or session's path for this sender and token.
    static std::string objectPath(const std::string& kind, const std::string& uniqueName, const std::string& token);

    struct Impl;

private:
    explicit GlobalShortcutsPortal(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::shortcuts
