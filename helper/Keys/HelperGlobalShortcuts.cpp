/*
 * Binds the stored keyboard shortcuts with the desktop's global shortcuts portal and runs an
 * activated shortcut's action on the main queue. start() observes the preference and queues
 * follow(), which opens a portal when there is none and binds when the wanted list differs from
 * the bound one. An activation must find its id in boundIds before it is posted; losing the portal
 * empties that set and queues another follow(). stop() is final: a later start() does nothing.
 */
#include "helper/Keys/HelperGlobalShortcuts.hpp"

#include "WexCore/Preferences/KeyCombination.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <set>

namespace WexloHelper {

using platform::shortcuts::GlobalShortcutsError;
using platform::shortcuts::GlobalShortcutsPortal;
using platform::shortcuts::Shortcut;

// Shared, so queued work can outlive the owner, while the portal's and the preference's callbacks
// hold it weakly.
struct HelperGlobalShortcuts::State : std::enable_shared_from_this<State> {
    // Moves out of the caller's object: the owner's constructor passes its own by-value parameter
    // and does not read it again.
    explicit State(Options& options) : options(std::move(options)) {}

    Options options;
    platform::dispatch::DispatchQueue queue{WexBase::BuildIdentity::identifier("Wexlo.GlobalShortcuts")};
    std::atomic<bool> stopped{false};
    WexBase::Cancellable observation;

    // Queue-confined.
    std::unique_ptr<GlobalShortcutsPortal> portal;
    // Never reset, so repeated failures to open a portal are reported once per object.
    bool saidUnavailable = false;
    // The list of the last successful bind. Empty optional means nothing is known to be bound,
    // which differs even from an empty wanted list, so a new portal still gets one bind call.
    std::optional<std::vector<Shortcut>> bound;

    // What an activation may run; read on the portal's thread.
    WexBase::UnfairLock idsLock;
    std::set<std::string> boundIds WEX_GUARDED_BY(idsLock);

    void activated(const std::string& id) {
        {
            const WexBase::UnfairLockGuard guard(idsLock);
            if (!boundIds.contains(id)) return;
        }
        // Checked here to avoid a useless post, and again on the main queue because stop() may
        // come in between.
        if (stopped) return;
        platform::dispatch::postToMain([weak = weak_from_this(), id] {
            const auto self = weak.lock();
            if (self && !self->stopped && self->options.runAction) self->options.runAction(id);
        });
    }

    void setBoundIds(const std::vector<Shortcut>& shortcuts) {
        // Built before locking, so the lock is held just for the swap of contents.
        std::set<std::string> ids;
        for (const auto& shortcut : shortcuts) ids.insert(shortcut.id);
        const WexBase::UnfairLockGuard guard(idsLock);
        boundIds = std::move(ids);
    }

    // On the queue: binds what the preference holds now.
    void follow() {
        if (stopped) return;
        const auto wanted = shortcutsToBind(options.shortcuts ? options.shortcuts->wrappedValue().records
                                                              : std::vector<WexCore::KeyboardShortcut>{});
        if (!portal) {
            try {
                portal = GlobalShortcutsPortal::open({
                    // The desktop id the helper's notifications name too.
                    .appId = WexBase::BuildIdentity::identifier("Wexlo"),
                    .responseTimeout = options.responseTimeout,
                    .activated = [weak = weak_from_this()](const std::string& id) {
                        // The state owns the portal, so a strong capture here would be a cycle
                        // that keeps both alive.
                        if (const auto self = weak.lock()) self->activated(id);
                    },
                    // The portal left (restarted, or the desktop ended it): bind anew with the next one.
                    .lost = [weak = weak_from_this()] {
                        const auto self = weak.lock();
                        if (!self) return;
                        // Emptied at once, without waiting for the queue, so a late activation
                        // from the lost session runs nothing.
                        self->setBoundIds({});
                        // The portal is touched only on the queue, so its replacement happens
                        // there.
                        self->queue.async([self] {
                            self->portal.reset();
                            self->follow();
                        });
                    },
                });
            } catch (const GlobalShortcutsError& error) {
                if (!saidUnavailable) {
                    saidUnavailable = true;
                    options.say("keyboard shortcuts do not run: they need a desktop that offers global shortcuts "
                                "(org.freedesktop.portal.GlobalShortcuts); " + error.errorDescription());
                }
                return;
            }
            bound.reset();
        }
        if (bound == wanted) return;
        try {
            // No id is accepted while the bind is under way, and the set stays empty if it throws.
            setBoundIds({});
            (void)portal->bind(wanted);
            bound = wanted;
            setBoundIds(wanted);
        } catch (const GlobalShortcutsError& error) {
            // Forgetting the list lets the next follow() try again even when the preference is
            // unchanged.
            bound.reset();
            // A bind that outlasted stop() says nothing: its owner may be gone.
            if (!stopped) options.say("keyboard shortcuts are not bound: " + error.errorDescription());
        }
    }
};

std::vector<Shortcut> HelperGlobalShortcuts::shortcutsToBind(const std::vector<WexCore::KeyboardShortcut>& stored) {
    std::vector<Shortcut> shortcuts;
    for (const auto& record : stored) {
        if (!record.hasKeyCombinationSet() || !record.isSupported) continue;
        // One binding per action: the first configured record wins.
        if (std::any_of(shortcuts.begin(), shortcuts.end(), [&](const Shortcut& s) { return s.id == record.actionIdentifier; })) {
            continue;
        }
        const auto& combination = *record.shortcut;
        const auto flags = combination.modifierFlags;
        // A key code outside 0 to 0xffff, such as -1 or 0x10000, gives no preferred trigger, but
        // the shortcut is still listed for binding.
        const auto trigger = combination.keyCode < 0 || combination.keyCode > 0xffff
                                 ? std::nullopt
                                 : GlobalShortcutsPortal::trigger(static_cast<int>(combination.keyCode),
                                                                  {.shift = (flags & WexCore::KeyCombination::shift) != 0,
                                                                   .control = (flags & WexCore::KeyCombination::control) != 0,
                                                                   .alt = (flags & WexCore::KeyCombination::option) != 0,
                                                                   .logo = (flags & WexCore::KeyCombination::command) != 0});
        shortcuts.push_back({.id = record.actionIdentifier, .description = record.title(), .preferredTrigger = trigger});
    }
    return shortcuts;
}

HelperGlobalShortcuts::HelperGlobalShortcuts(Options options) : state_(std::make_shared<State>(options)) {}

HelperGlobalShortcuts::~HelperGlobalShortcuts() { stop(); }

void HelperGlobalShortcuts::start() {
    if (state_->stopped) return;
    const std::weak_ptr<State> weak = state_;
    const auto follow = [weak] {
        const auto state = weak.lock();
        if (!state || state->stopped) return;
        state->queue.async([state] { state->follow(); });
    };
    // Observing comes before the first follow(), so a change in between is not missed; a surplus
    // run ends at the comparison with the bound list.
    if (state_->options.shortcuts) state_->observation = state_->options.shortcuts->observeAfterChange(follow);
    follow();
}

void HelperGlobalShortcuts::stop() {
    // Only the first call tears down; the destructor's call after an explicit stop() returns here.
    if (state_->stopped.exchange(true)) return;
    state_->observation.cancel();
    {
        const WexBase::UnfairLockGuard guard(state_->idsLock);
        state_->boundIds.clear();
    }
    // The session ends on the queue, after a bind under way; a bind that
    // waits for the desktop is not waited for.
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    // Owns the state and the promise, so it can still run after the three-second wait gives up and
    // the owner is gone.
    state_->queue.async([state = state_, ended] {
        state->portal.reset();
        ended->set_value();
    });
    (void)done.wait_for(std::chrono::seconds(3));
}

} // namespace WexloHelper
