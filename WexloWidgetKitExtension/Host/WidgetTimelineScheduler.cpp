/*
 * Keeps one due date and at most one armed timer per widget, and reloads the widget when either
 * the timer or a caller asks. Public methods only post closures to the queue, where all work on
 * the instance map happens, so the map needs no lock. Every path ends in State::reload(), which
 * loads the timeline, derives the next due date from its policy and arms the timer that leads back
 * to reload(). Requests by kind first pass through coalesce(), and a wake compares due dates with
 * the wall clock. The atomic ended flag is the one field written off the queue.
 */
#include "WexloWidgetKitExtension/Host/WidgetTimelineScheduler.hpp"

#include <atomic>

namespace WexloWidgetKitExtension {

// Shared with the queued work, so work still queued after the scheduler ends
// finds it and does nothing.
struct WidgetTimelineScheduler::State : std::enable_shared_from_this<State> {
    explicit State(Options options) : options(std::move(options)) {}

    // Cancels the old timer before arming a new one, so a widget never has two pending. Without a
    // due date it stays disarmed. A date already past gives a delay of zero: due 5 s ago yields
    // max(0, -5) = 0.
    void armTimer(const std::string& id, Instance& instance) {
        if (instance.timer) instance.timer->cancel();
        instance.timer.reset();
        if (!instance.due) return;
        const auto seconds = std::max(0.0, instance.due->timeIntervalSince(options.now()));
        const auto delay = std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds));
        // The closure holds the state weakly because the state owns the instance, which owns this
        // timer; a strong pointer would close a cycle.
        instance.timer = options.queue.asyncAfter(delay, [weak = weak_from_this(), id] {
            if (const auto self = weak.lock(); self && !self->ended) self->reload(id);
        });
    }

    // Looks the id up twice, before and after the load, and keeps no iterator across
    // options.reload(), which may block. The due date is replaced only after the load, so a reload
    // asked for early also moves the next timed one.
    void reload(const std::string& id) {
        if (ended) return;
        const auto found = instances.find(id);
        if (found == instances.end()) return;
        const auto loaded = options.reload(id);
        // The widget may have been removed while its timeline loaded.
        const auto again = instances.find(id);
        if (again == instances.end()) return;
        auto& instance = again->second;
        switch (loaded.policy.kind) {
        case TimelineReloadPolicy::Kind::after: instance.due = loaded.policy.date; break;
        case TimelineReloadPolicy::Kind::atEnd: instance.due = loaded.lastEntryDate; break;
        case TimelineReloadPolicy::Kind::never: instance.due.reset(); break;
        }
        // Counted from the end of the load, not its start. With the default 60 s, a load ending at
        // 12:00:00 whose last entry is dated 11:50:00 becomes due at 12:01:00, while a date of
        // 12:30:00 is kept.
        const auto earliest = options.now().addingTimeInterval(static_cast<double>(options.minimumInterval.count()));
        if (instance.due && instance.due->timeIntervalSince(earliest) < 0) instance.due = earliest;
        armTimer(id, instance);
    }

    void reloadKind(const std::string& kind) {
        for (auto& [id, instance] : instances) {
            if (instance.kind == kind) reload(id);
        }
    }

    // The set insert decides: only the request that adds the kind arms a reload. With the default
    // 1000 ms, requests at 0, 400 and 900 ms give one reload at about 1000 ms.
    void coalesce(const std::string& kind) {
        if (!pendingKinds.insert(kind).second) return;
        options.queue.asyncAfter(options.coalescing, [weak = weak_from_this(), kind] {
            const auto self = weak.lock();
            if (!self || self->ended) return;
            // Must be erased once the delay is over, or later inserts would fail and the kind
            // could not be reloaded by request again.
            self->pendingKinds.erase(kind);
            self->reloadKind(kind);
        });
    }

    // Reloads what fell due on the wall clock while the queue's clock stood still.
    void wake() {
        if (ended) return;
        const auto now = options.now();
        std::vector<std::string> due;
        for (auto& [id, instance] : instances) {
            if (instance.due && instance.due->timeIntervalSince(now) <= 0) {
                due.push_back(id);
            } else {
                // Recomputes the delay from the wall clock. A timer armed for 60 minutes, followed
                // at once by 40 minutes of sleep, would still have 60 to run; re-armed, it has 20.
                armTimer(id, instance);
            }
        }
        // Reloaded after the loop, so the other widgets' timers are already corrected before a
        // load can block the queue.
        for (const auto& id : due) reload(id);
    }

    Options options;
    std::map<std::string, Instance> instances;
    std::set<std::string> pendingKinds;
    // Set from any thread by stop(); read on the queue before each reload.
    std::atomic<bool> ended = false;
};

WidgetTimelineScheduler::WidgetTimelineScheduler(Options options) : state_(std::make_shared<State>(std::move(options))) {}

WidgetTimelineScheduler::~WidgetTimelineScheduler() {
    stop();
    // The flag is set first, so work queued ahead of this block falls through quickly. The block
    // then waits for a running reload and clears the map on the queue, like every other change to
    // it.
    state_->options.queue.sync([state = state_] {
        for (auto& [id, instance] : state->instances) {
            if (instance.timer) instance.timer->cancel();
        }
        state->instances.clear();
    });
}

void WidgetTimelineScheduler::add(std::string instanceId, std::string kind) {
    state_->options.queue.async([state = state_, id = std::move(instanceId), kind = std::move(kind)] {
        if (state->ended) return;
        state->instances[id] = Instance{kind, std::nullopt, std::nullopt};
        // The entry must be in the map first, since reload() ignores an unknown id.
        state->reload(id);
    });
}

void WidgetTimelineScheduler::remove(std::string instanceId) {
    state_->options.queue.async([state = state_, id = std::move(instanceId)] {
        const auto found = state->instances.find(id);
        if (found == state->instances.end()) return;
        if (found->second.timer) found->second.timer->cancel();
        state->instances.erase(found);
    });
}

void WidgetTimelineScheduler::reloadTimelines(std::string kind) {
    state_->options.queue.async([state = state_, kind = std::move(kind)] {
        if (!state->ended) state->coalesce(kind);
    });
}

void WidgetTimelineScheduler::reloadAllTimelines() {
    state_->options.queue.async([state = state_] {
        if (state->ended) return;
        std::set<std::string> kinds;
        // Collects distinct kinds, so three widgets of two kinds make two coalesce() calls.
        for (const auto& [id, instance] : state->instances) kinds.insert(instance.kind);
        for (const auto& kind : kinds) state->coalesce(kind);
    });
}

void WidgetTimelineScheduler::reloadNow(std::string instanceId) {
    state_->options.queue.async([state = state_, id = std::move(instanceId)] {
        if (!state->ended) state->reload(id);
    });
}

void WidgetTimelineScheduler::didWake() {
    state_->options.queue.async([state = state_] { state->wake(); });
}

void WidgetTimelineScheduler::stop() { state_->ended = true; }

WexBase::Cancellable WidgetTimelineScheduler::followWake(platform::session::SystemSession& session) {
    // The registration may outlive the scheduler: it reaches the state weakly.
    return session.observe([weak = std::weak_ptr<State>(state_)](const platform::session::SessionEvent& event) {
        const auto* sleep = std::get_if<platform::session::SessionEvent::PrepareForSleep>(&event.change);
        const auto state = weak.lock();
        // Only the end of sleep matters; start is true when the computer is about to sleep.
        if (!state || !sleep || sleep->start) return;
        state->options.queue.async([state] { state->wake(); });
    });
}

} // namespace WexloWidgetKitExtension
