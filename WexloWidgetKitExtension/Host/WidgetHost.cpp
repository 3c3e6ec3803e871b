/*
 * Runs the placed widgets: it loads them from the store file, shows their cached entries, reloads
 * their timelines and takes presses and configuration changes. Those calls only queue a block;
 * there a change is checked, written to the file, applied to instances_ and copied to published_,
 * and the scheduler is asked for a reload, which comes back through reload(). After construction
 * instances_ belongs to the queue, while published_ is a copy under publishedLock_ that the
 * service reads without waiting for the queue.
 */
#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"

#include "WexloWidgetKitExtension/Host/WidgetCachedEntry.hpp"
#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEntityParameter.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace WexloWidgetKitExtension {

using WexBase::Value;

namespace {

// The stored raw values in the form loadWidgetTimeline() takes.
Value configurationValue(const WidgetInstance& instance) {
    // showPercentage turns into a bool, where anything but "true" is false; other raw values stay
    // strings, so skipInterval "30" is not made a number. An instance without stored values gives
    // an empty dictionary.
    Value::Dictionary configuration;
    for (const auto& [parameter, raw] : instance.intentValues) {
        if (parameter == "showPercentage") {
            configuration.set(parameter, raw == "true");
        } else {
            configuration.set(parameter, raw);
        }
    }
    for (const auto& [parameter, ids] : instance.entities) {
        Value::Array values;
        for (const auto& id : ids) values.emplace_back(id);
        configuration.set(parameter, std::move(values));
    }
    return configuration;
}

// The raw values each enumeration parameter of the kind takes.
std::map<std::string, std::set<std::string>> enumRawValues(const std::string& kind) {
    // Batteries, for example, maps showPercentage to {"false", "true"}. No family is given, so a
    // parameter the dialog hides for a large widget is still accepted.
    std::map<std::string, std::set<std::string>> parameters;
    for (const auto& parameter : widgetEnumParameters(kind)) {
        for (const auto& choice : parameter.choices) parameters[parameter.name].insert(choice.first);
    }
    return parameters;
}

// Each entity parameter of the kind with its re-resolution.
std::map<std::string, WidgetKindSchema::Resolve> entityResolvers(const std::string& kind) {
    std::map<std::string, WidgetKindSchema::Resolve> resolvers;
    for (auto& parameter : widgetEntityParameters(kind)) resolvers.emplace(parameter.name, std::move(parameter.resolve));
    return resolvers;
}

// At most this many entities per parameter, each id at most this long: the
// dialog offers the helper's devices, far fewer.
constexpr std::size_t kMaximumEntities = 64;
constexpr std::size_t kMaximumEntityIdSize = 256;

// The host shows at most this many stored widgets (a desktop holds a few);
// the file's others stay stored but are never loaded or reloaded, so a
// crowded file cannot hold the host busy or its end back.
constexpr std::size_t kMaximumInstances = 64;

} // namespace

// Says for each kind which families, raw values and entity parameters are valid. The store is set
// up with it, and configure() and configureEntities() check against it, so a parameter added to
// the widget parameter lists reaches all of them. Built anew on each call.
std::map<std::string, WidgetKindSchema> WidgetHost::storedKinds() {
    return {
        {BatteriesWidget().kind,
         {BatteriesWidget().body().supportedFamilies, enumRawValues(BatteriesWidget().kind), entityResolvers(BatteriesWidget().kind)}},
        {NowPlayingWidget().kind, {NowPlayingWidget().body().supportedFamilies, enumRawValues(NowPlayingWidget().kind), {}}},
        {ZorPodsWidget().kind, {ZorPodsWidget().body().supportedFamilies, enumRawValues(ZorPodsWidget().kind), {}}},
    };
}

// The ids must pass isValidInstanceId(), or the constructor would drop these widgets again.
std::vector<WidgetInstance> WidgetHost::firstWidgets() {
    return {{.id = "batteries", .kind = BatteriesWidget().kind, .family = WidgetFamily::systemSmall},
            {.id = "now-playing", .kind = NowPlayingWidget().kind, .family = WidgetFamily::systemSmall}};
}

// cache_ and store_ read options_, so it has to be declared ahead of them. The body loads the
// instances, queues their cached entries and registers them with the scheduler, and only then lets
// outside requests in.
WidgetHost::WidgetHost(Options options)
    : options_(std::move(options)), cache_(options_.cacheFolder),
      store_({.file = options_.storeFile, .kinds = storedKinds(), .log = options_.log}) {
    auto stored = [&] {
        try {
            return store_.loadCreating(firstWidgets());
        } catch (const std::exception& error) {
            options_.log.errorLog(std::string("Could not place the first widgets: ") + error.what());
            return store_.load();
        }
    }();
    for (auto& instance : stored) {
        if (!WidgetEntryCache::isValidInstanceId(instance.id)) {
            options_.log.errorLog("Dropping widget with unusable id " + instance.id);
            continue;
        }
        if (instances_.size() == kMaximumInstances) {
            options_.log.errorLog(fmt::format("Showing the first {} of {} stored widgets", kMaximumInstances, stored.size()));
            break;
        }
        // Copied, because the instance moved in on the next line must keep its own id. For a
        // repeated id emplace() changes nothing and the first instance stays.
        auto id = instance.id;
        instances_.emplace(std::move(id), std::move(instance));
    }
    // Each widget shows its last entry until its first timeline: both go
    // through the queue, the cached one first.
    for (const auto& [id, instance] : instances_) {
        const auto cached = cache_.load(id);
        auto rootView = cached ? cachedRootView(*cached, instance.kind, instance.family) : std::nullopt;
        if (!rootView || !options_.entryLoaded) continue;
        // The root view is moved into the block but the instance is held by reference, so nothing
        // may be erased from instances_ while a block waits.
        queue_.async([this, &widget = instance, rootView = std::move(*rootView)] { options_.entryLoaded(widget, rootView); });
    }
    scheduler_ = std::make_unique<WidgetTimelineScheduler>(WidgetTimelineScheduler::Options{
        .queue = queue_, .reload = [this](const std::string& id) { return reload(id); }, .now = options_.now});
    for (const auto& [id, instance] : instances_) scheduler_->add(id, instance.kind);
    {
        // Filled before the service resumes, so the first request already gets the full list.
        WexBase::UnfairLockGuard guard(publishedLock_);
        published_ = instances_;
    }
    // The service takes the scheduler by reference and the helper watch calls into it, so
    // scheduler_ has to exist first and, in the destructor, go last.
    service_ = std::make_unique<WidgetHostService>(*scheduler_, options_.serviceAddress, platform::xpc::XPCServer::Options{},
                                                   serviceDesktop());
    service_->resume();
    helperWatch_ = std::make_unique<HelperReturnWatch>(options_.helperAddress, [this] { scheduler_->reloadAllTimelines(); });
    if (options_.session) wakeFollowing_ = scheduler_->followWake(*options_.session);
}

// The order matters: the scheduler is stopped, whatever could hand it new work is ended, the queue
// is drained, and only then is the scheduler freed, because blocks from perform() or configure()
// still call reloadNow() on it.
WidgetHost::~WidgetHost() {
    // Reloads still queued are dropped now, not worked off one by one.
    scheduler_->stop();
    wakeFollowing_.cancel();
    helperWatch_.reset();
    service_->invalidate();
    service_.reset();
    // Presses come from the owner's thread, which is here now: none follows.
    queue_.sync([] {});
    scheduler_.reset();
}

void WidgetHost::perform(const std::string& instanceId, std::shared_ptr<platform::intents::AppIntent> intent) {
    if (!intent) return;
    queue_.async([this, instanceId, intent = std::move(intent)] {
        std::optional<std::string> failure;
        try {
            intent->perform();
        } catch (const std::exception& error) {
            failure = error.what();
            options_.log.errorLog("Widget " + instanceId + " button failed: " + *failure);
        }
        if (options_.performed) options_.performed(instanceId, failure);
        // Runs after a failed press too, so the widget shows the current state and not what the
        // press was meant to do.
        scheduler_->reloadNow(instanceId);
    });
}

// Each value is checked on its own: for a Batteries widget {showPercentage: "true", skipInterval:
// "15"} stores the first and logs the second. Parameters not named keep their stored values. If
// nothing is accepted, the file is not written and no reload follows.
void WidgetHost::configure(const std::string& instanceId, std::map<std::string, std::string> intentValues) {
    queue_.async([this, instanceId, intentValues = std::move(intentValues)] {
        const auto found = instances_.find(instanceId);
        if (found == instances_.end()) return;
        const auto accepted = storedKinds().at(found->second.kind).enumParameters;
        std::map<std::string, std::string> checked;
        for (const auto& [parameter, raw] : intentValues) {
            const auto values = accepted.find(parameter);
            if (values != accepted.end() && values->second.contains(raw)) {
                checked[parameter] = raw;
            } else {
                options_.log.errorLog("Widget " + instanceId + " does not take " + parameter + " = " + raw);
            }
        }
        if (checked.empty()) return;
        storeAndReload(instanceId, [&checked](WidgetInstance& instance) {
            for (const auto& [parameter, raw] : checked) instance.intentValues[parameter] = raw;
        });
    });
}

// Unlike in configure(), one bad id refuses the whole list. The count is taken before duplicates
// are dropped, so 65 ids are refused even if they repeat. An accepted list replaces the stored
// one, and an empty list is accepted; a, b, a is stored as a, b.
void WidgetHost::configureEntities(const std::string& instanceId, const std::string& parameter, std::vector<std::string> entityIds) {
    queue_.async([this, instanceId, parameter, entityIds = std::move(entityIds)] {
        const auto found = instances_.find(instanceId);
        if (found == instances_.end()) return;
        if (!storedKinds().at(found->second.kind).entityParameters.contains(parameter) || entityIds.size() > kMaximumEntities ||
            std::any_of(entityIds.begin(), entityIds.end(),
                        [](const std::string& id) { return id.empty() || id.size() > kMaximumEntityIdSize; })) {
            options_.log.errorLog("Widget " + instanceId + " does not take these entities for " + parameter);
            return;
        }
        std::vector<std::string> chosen;
        for (const auto& id : entityIds) {
            if (std::find(chosen.begin(), chosen.end(), id) == chosen.end()) chosen.push_back(id);
        }
        storeAndReload(instanceId, [&](WidgetInstance& instance) { instance.entities[parameter] = chosen; });
    });
}

// Changes the file first and memory second, so after a failed write the running widgets keep their
// configuration and done gets false. done runs on the queue.
void WidgetHost::resetWidgets(std::function<void(bool stored)> done) {
    queue_.async([this, done = std::move(done)] {
        // The kinds' defaults are what a widget without stored values loads.
        const auto toDefaults = [](WidgetInstance& instance) {
            instance.intentValues.clear();
            instance.entities.clear();
        };
        try {
            // Goes over the file's whole list, so stored widgets beyond kMaximumInstances, which
            // are not in instances_, are reset too.
            store_.modify([&](std::vector<WidgetInstance>& stored) { std::for_each(stored.begin(), stored.end(), toDefaults); });
        } catch (const std::exception& error) {
            options_.log.errorLog(std::string("Failed to reset the widgets: ") + error.what());
            if (done) done(false);
            return;
        }
        for (auto& [id, instance] : instances_) toDefaults(instance);
        {
            WexBase::UnfairLockGuard guard(publishedLock_);
            published_ = instances_;
        }
        options_.log.log(fmt::format("Reset the configuration of the widgets; reloading {}", instances_.size()));
        for (const auto& [id, instance] : instances_) scheduler_->reloadNow(id);
        if (done) done(true);
    });
}

// Runs on the queue because it reads instances_, so other widget work waits while suggestions()
// asks the helper. done is called there as well. A stored id that is no longer suggested does not
// appear among the choices.
void WidgetHost::suggestEntities(const std::string& instanceId, std::function<void(std::vector<WidgetEntitySelection>)> done) {
    queue_.async([this, instanceId, done = std::move(done)] {
        const auto found = instances_.find(instanceId);
        if (found == instances_.end()) return;
        std::vector<WidgetEntitySelection> selections;
        for (const auto& parameter : widgetEntityParameters(found->second.kind)) {
            const auto stored = found->second.entities.find(parameter.name);
            auto choices = parameter.suggestions();
            for (auto& choice : choices) {
                choice.selected = stored != found->second.entities.end() &&
                                  std::find(stored->second.begin(), stored->second.end(), choice.id) != stored->second.end();
            }
            selections.push_back({parameter.name, parameter.title, std::move(choices)});
        }
        done(std::move(selections));
    });
}

// Must run on the queue. apply is called for the file's copy and again for the one in memory, so
// it has to give the same result twice and must not move out of its captures. Memory, the
// published copy and the reload follow only once the file is written.
void WidgetHost::storeAndReload(const std::string& instanceId, const std::function<void(WidgetInstance&)>& apply) {
    try {
        // The file may have changed meanwhile (another process): only this widget's change is made.
        store_.modify([&](std::vector<WidgetInstance>& stored) {
            for (auto& instance : stored) {
                if (instance.id == instanceId) apply(instance);
            }
        });
    } catch (const std::exception& error) {
        // The widget keeps showing what is stored.
        options_.log.errorLog("Failed to store widget " + instanceId + ": " + error.what());
        return;
    }
    apply(instances_.at(instanceId));
    {
        WexBase::UnfairLockGuard guard(publishedLock_);
        published_[instanceId] = instances_.at(instanceId);
    }
    scheduler_->reloadNow(instanceId);
}

// Can be called off the queue and does not wait for a slow reload. Raw values are sent as strings,
// even showPercentage; the chosen entities are not included.
platform::xpc::XPCObject WidgetHost::publishedWidgets() const {
    using platform::xpc::XPCObject;
    XPCObject::Array widgets;
    WexBase::UnfairLockGuard guard(publishedLock_);
    for (const auto& [id, instance] : published_) {
        XPCObject::Dictionary values;
        for (const auto& [parameter, raw] : instance.intentValues) values.emplace(parameter, XPCObject::string(raw));
        widgets.push_back(XPCObject::dictionary({{"id", XPCObject::string(id)},
                                                 {"kind", XPCObject::string(instance.kind)},
                                                 {"family", XPCObject::string(description(instance.family))},
                                                 {"intentValues", XPCObject::dictionary(std::move(values))}}));
    }
    return XPCObject::array(std::move(widgets));
}

WidgetHostService::Desktop WidgetHost::serviceDesktop() {
    WidgetHostService::Desktop desktop{.widgets = [this] { return publishedWidgets(); },
                                       .resetWidgets = [this](std::function<void(bool)> done) { resetWidgets(std::move(done)); }};
    const auto& control = options_.desktop;
    if (control.showConfiguration) {
        desktop.showConfiguration = [this, show = control.showConfiguration](const std::string& id) {
            // Copied under the lock and shown after its release: show() is the owner's code and
            // could otherwise deadlock by asking for the published list. An unknown id gives
            // false.
            std::optional<WidgetInstance> instance;
            {
                WexBase::UnfairLockGuard guard(publishedLock_);
                const auto found = published_.find(id);
                if (found != published_.end()) instance = found->second;
            }
            return instance && show(*instance);
        };
    }
    if (control.setShown) desktop.setShown = control.setShown;
    if (control.isShown) desktop.isShown = control.isShown;
    return desktop;
}

// Called by the scheduler, which gets back the policy and the last entry's date to plan the next
// load. The entry is cached before the owner hears of it.
WidgetTimelineScheduler::Loaded WidgetHost::reload(const std::string& instanceId) {
    const auto& instance = instances_.at(instanceId);
    try {
        auto loaded = loadWidgetTimeline(instance.kind, instance.family, configurationValue(instance));
        cache_.store(instanceId, cachedEntryValue(loaded.rootView));
        if (options_.entryLoaded) options_.entryLoaded(instance, loaded.rootView);
        return {loaded.policy, loaded.lastEntryDate};
    } catch (const std::exception& error) {
        options_.log.errorLog("Failed to reload widget " + instanceId + ": " + error.what());
        // The failed load plans no later one; a press, a new configuration or the helper's return
        // still asks for a reload.
        return {TimelineReloadPolicy::never(), {}};
    }
}

} // namespace WexloWidgetKitExtension
