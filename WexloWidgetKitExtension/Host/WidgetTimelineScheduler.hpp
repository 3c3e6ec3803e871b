#pragma once

// When the widget host asks each placed widget for a new timeline: when its
// reload policy falls due, when a caller asks for its kind or for all, at
// once after a button press, and after the computer wakes.
//
// GUARANTEES
// - Everything runs on the scheduler's serial queue, the reloads too (they
//   may block on the helper). Public methods post there and return.
// - "after" falls due at its date, "atEnd" at the last entry's date,
//   "never" only when asked; never sooner than the minimum interval after
//   the widget's last reload. Timers run on the queue's clock, which stands
//   still in sleep: didWake() reloads every widget whose date has passed on
//   the wall clock and re-arms the others.
// - reloadTimelines(kind) and reloadAllTimelines() are coalesced: the first
//   call for a kind arms one reload a coalescing interval later; calls before
//   it runs add nothing. reloadNow(id) is never delayed.
// - A removed widget is never reloaded again; its pending timer is dropped.
// - After stop() (or once the scheduler ends) no reload starts: work still
//   queued, a kind's remaining widgets included, does nothing, so the end
//   waits for one reload under way at most.
//
//   WidgetTimelineScheduler scheduler({.queue = queue, .reload = load});
//   scheduler.add("w1", "BatteriesWidget");         // reloads at once
//   scheduler.reloadTimelines("BatteriesWidget");   // one reload within 1 s

#include "WexloWidgetKitExtension/Timelines/WidgetTimeline.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "platform/session/SystemSession.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Date.hpp"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace WexloWidgetKitExtension {

class WidgetTimelineScheduler {
public:
    // What a reload gives: the timeline's policy and its last entry's date.
    struct Loaded {
        TimelineReloadPolicy policy;
        WexBase::Date lastEntryDate;
    };

    struct Options {
        platform::dispatch::DispatchQueue queue;
        // Loads one widget's timeline; runs on the queue and never throws.
        std::function<Loaded(const std::string& instanceId)> reload;
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
        std::chrono::milliseconds coalescing{1000};
        // No widget reloads by its policy sooner than this after its last
        // reload, so a timeline dated in the past cannot reload in a loop.
        std::chrono::seconds minimumInterval{60};
    };

    explicit WidgetTimelineScheduler(Options options);
    ~WidgetTimelineScheduler();
    WidgetTimelineScheduler(const WidgetTimelineScheduler&) = delete;
    WidgetTimelineScheduler& operator=(const WidgetTimelineScheduler&) = delete;

    void add(std::string instanceId, std::string kind);
    void remove(std::string instanceId);
    void reloadTimelines(std::string kind);
    void reloadAllTimelines();
    void reloadNow(std::string instanceId);
    void didWake();
    // Drops every queued and future reload at once, from any thread; the
    // scheduler's end still waits for a reload under way.
    void stop();
    // Calls didWake() on logind's PrepareForSleep(false) while the token lives.
    [[nodiscard]] WexBase::Cancellable followWake(platform::session::SystemSession& session);

private:
    struct Instance {
        std::string kind;
        std::optional<WexBase::Date> due;
        std::optional<platform::dispatch::WorkItem> timer;
    };
    struct State;

    std::shared_ptr<State> state_;
};

} // namespace WexloWidgetKitExtension
