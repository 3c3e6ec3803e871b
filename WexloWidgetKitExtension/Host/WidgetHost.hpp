#pragma once

// The running widget host: the placed widgets from widgets.json, each
// reloaded by its timeline's policy with its last entry written to the
// cache and handed to whoever draws it, the bus members that ask for
// reloads, and a reload of every widget whenever the helper returns.
//
// GUARANTEES
// - A new user's store (no file yet) starts with firstWidgets(), written
//   under the store's lock.
// - The first 64 stored widgets with a usable id are shown (a log line says
//   when there are more; they stay stored).
// - Every shown widget is reloaded once at start, then by its policy, and
//   when logind's PrepareForSleep(false) arrives, every widget whose date
//   passed on the wall clock while the computer slept.
// - A reload never throws: a widget whose timeline cannot be made keeps its
//   cached entry and reloads only when asked (policy never), with a log line.
// - entryLoaded gets, on the host's queue with the widget as stored, first
//   the widget's cached last entry (when the cache holds a whole one), then
//   each reload's first entry.
// - configure(id, values) and configureEntities(id, parameter, ids) store
//   what the widget's kind accepts through the store's locked modify, then
//   reload that widget at once.
// - resetWidgets() puts every stored widget's configuration back to its
//   kind's defaults through the store's locked modify (the widgets stay
//   placed), then reloads every shown widget at once.
// - perform(id, intent) runs a button's intent on the host's queue, hands
//   its outcome to Options::performed, then reloads that widget at once, so
//   an override the intent sets shows before the helper answers.
// - The bus's "Widgets" lists the shown widgets as stored (kind, family,
//   intent values) and never waits for a reload under way;
//   "ShowConfiguration", "SetWidgetsShown" and "WidgetsShown" go to
//   Options::desktop, "ResetWidgets" to resetWidgets().
// - Ending the host first drops every queued reload, then stops, in order,
//   following wake-up, the helper watch, the bus service, the pressed
//   intents (waiting for one under way) and the scheduler (waiting for a
//   reload under way); nothing reloads or runs after.

#include "WexloWidgetKitExtension/Host/HelperReturnWatch.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEntityParameter.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEntryCache.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"
#include "WexloWidgetKitExtension/Host/WidgetInstanceStore.hpp"
#include "WexloWidgetKitExtension/Host/WidgetTimelineScheduler.hpp"
#include "WexloWidgetKitExtension/RootViews/WidgetRootView.hpp"
#include "platform/intents/AppIntent.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "WexBase/UnfairLock.hpp"

namespace WexloWidgetKitExtension {

class WidgetHost {
public:
    struct Options {
        std::filesystem::path storeFile;
        std::filesystem::path cacheFolder;
        platform::xpc::BusServiceAddress serviceAddress;
        platform::xpc::BusServiceAddress helperAddress;
        const WexFoundation::DiskLog& log;
        // Each reload's first entry as the view that draws it, with its widget.
        std::function<void(const WidgetInstance& instance, const WidgetRootView& rootView)> entryLoaded = {};
        // Each press once its intent ran, on the host's queue before the
        // widget reloads: no failure, or what failed (which is also logged).
        std::function<void(const std::string& instanceId, const std::optional<std::string>& failure)> performed = {};
        // Wake-ups re-check the policies; none followed without a session.
        std::shared_ptr<platform::session::SystemSession> session = nullptr;
        // The wall clock the policies' dates are read on.
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
        // The desktop that shows the widgets, for the bus members of the
        // desktop (WidgetHostService); empty members: a host without one.
        // Each may be called from the service's queue.
        struct Desktop {
            // Opens the widget's configuration dialog; false when it cannot.
            std::function<bool(const WidgetInstance& instance)> showConfiguration;
            // Hides or shows every widget; whether they show afterwards.
            std::function<bool(bool shown)> setShown;
            std::function<bool()> isShown;
        };
        Desktop desktop = {};
    };

    // What the Batteries and Now Playing widgets accept in widgets.json.
    static std::map<std::string, WidgetKindSchema> storedKinds();
    // The widgets a new user (no widgets.json yet) finds placed: Batteries,
    // then Now Playing, both small, with their kinds' default values.
    static std::vector<WidgetInstance> firstWidgets();

    // Loads the store, starts the reloads and serves the bus members.
    explicit WidgetHost(Options options);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // A button of the widget was pressed: its intent runs, then the widget reloads.
    void perform(const std::string& instanceId, std::shared_ptr<platform::intents::AppIntent> intent);
    // The configuration dialog chose intent values (parameter to raw value);
    // values the kind does not take are dropped with a log line.
    void configure(const std::string& instanceId, std::map<std::string, std::string> intentValues);
    // The configuration dialog chose the entities of one parameter, by id
    // (duplicates dropped); a parameter the kind does not have, more than 64
    // ids or an empty id or one over 256 bytes changes nothing.
    void configureEntities(const std::string& instanceId, const std::string& parameter, std::vector<std::string> entityIds);
    // Every widget's configuration back to its defaults, then every widget
    // reloads; `done` runs on the host's queue with whether the store took it
    // (a failed write changes nothing).
    void resetWidgets(std::function<void(bool stored)> done = {});
    // The kind's entity parameters with their suggested entities, the stored
    // ones selected; `done` runs on the host's queue (the lookup blocks on
    // the helper), not at all for an unknown widget.
    void suggestEntities(const std::string& instanceId, std::function<void(std::vector<WidgetEntitySelection>)> done);

private:
    WidgetTimelineScheduler::Loaded reload(const std::string& instanceId);
    // On the queue: the change through the store's locked modify, then to
    // the widget as loaded, then a reload; a failed write changes nothing.
    void storeAndReload(const std::string& instanceId, const std::function<void(WidgetInstance&)>& apply);

    // The "Widgets" member's answer, from the widgets as stored now.
    platform::xpc::XPCObject publishedWidgets() const;
    WidgetHostService::Desktop serviceDesktop();

    Options options_;
    WidgetEntryCache cache_;
    // The shown widgets as last stored, for the bus (reloads hold the queue).
    mutable WexBase::UnfairLock publishedLock_;
    std::map<std::string, WidgetInstance> published_ WEX_GUARDED_BY(publishedLock_);
    WidgetInstanceStore store_;
    // Read and written on the queue once the scheduler has started.
    std::map<std::string, WidgetInstance> instances_;
    platform::dispatch::DispatchQueue queue_{"WidgetHost"};
    std::unique_ptr<WidgetTimelineScheduler> scheduler_;
    std::unique_ptr<WidgetHostService> service_;
    std::unique_ptr<HelperReturnWatch> helperWatch_;
    WexBase::Cancellable wakeFollowing_;
};

} // namespace WexloWidgetKitExtension
