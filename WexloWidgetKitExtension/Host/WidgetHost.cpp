#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"

#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"

namespace WexloWidgetKitExtension {

using WexBase::Value;

namespace {

// The stored raw values in the form loadWidgetTimeline() takes.
Value configurationValue(const WidgetInstance& instance) {
    Value::Dictionary configuration;
    for (const auto& [parameter, raw] : instance.intentValues) {
        if (parameter == "showPercentage") {
            configuration.set(parameter, raw == "true");
        } else {
            configuration.set(parameter, raw);
        }
    }
    return configuration;
}

} // namespace

std::map<std::string, WidgetKindSchema> WidgetHost::storedKinds() {
    return {
        {BatteriesWidget().kind, {BatteriesWidget().body().supportedFamilies, {{"showPercentage", {"true", "false"}}}, {}}},
        {NowPlayingWidget().kind,
         {NowPlayingWidget().body().supportedFamilies, {{"backgroundStyle", {"artwork", "system"}}, {"skipInterval", {"15", "30"}}}, {}}},
    };
}

WidgetHost::WidgetHost(Options options) : options_(std::move(options)), cache_(options_.cacheFolder) {
    const WidgetInstanceStore store({.file = options_.storeFile, .kinds = storedKinds(), .log = options_.log});
    for (auto& instance : store.load()) {
        if (!WidgetEntryCache::isValidInstanceId(instance.id)) {
            options_.log.errorLog("Dropping widget with unusable id " + instance.id);
            continue;
        }
        auto id = instance.id;
        instances_.emplace(std::move(id), std::move(instance));
    }
    scheduler_ = std::make_unique<WidgetTimelineScheduler>(WidgetTimelineScheduler::Options{
        .queue = queue_, .reload = [this](const std::string& id) { return reload(id); }});
    for (const auto& [id, instance] : instances_) scheduler_->add(id, instance.kind);
    service_ = std::make_unique<WidgetHostService>(*scheduler_, options_.serviceAddress);
    service_->resume();
    helperWatch_ = std::make_unique<HelperReturnWatch>(options_.helperAddress, [this] { scheduler_->reloadAllTimelines(); });
}

WidgetHost::~WidgetHost() {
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
        try {
            intent->perform();
        } catch (const std::exception& error) {
            options_.log.errorLog("Widget " + instanceId + " button failed: " + error.what());
        }
        scheduler_->reloadNow(instanceId);
    });
}

WidgetTimelineScheduler::Loaded WidgetHost::reload(const std::string& instanceId) {
    const auto& instance = instances_.at(instanceId);
    try {
        auto loaded = loadWidgetTimeline(instance.kind, instance.family, configurationValue(instance));
        cache_.store(instanceId, loaded.entry);
        if (options_.entryLoaded) options_.entryLoaded(instanceId, loaded.rootView);
        return {loaded.policy, loaded.lastEntryDate};
    } catch (const std::exception& error) {
        options_.log.errorLog("Failed to reload widget " + instanceId + ": " + error.what());
        return {TimelineReloadPolicy::never(), {}};
    }
}

} // namespace WexloWidgetKitExtension
