/*
 * Loads one widget's timeline for a kind, a family and a JSON configuration, and reports its first
 * entry and reload policy as a Value. parse() checks the command's arguments, dumpWidget()
 * resolves the family and calls loadWidgetTimeline(), and dumpValue() shapes the result. The
 * configuration is read strictly: unknown keys and values of the wrong type throw WidgetDumpError,
 * while absent keys leave a default in place.
 */
#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"

#include "WexloWidgetKitExtension/Intents/BatteriesWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Timelines/BatteriesWidgetKitTimelineProvider.hpp"
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntityQuery.hpp"
#include "WexloWidgetKitExtension/Host/WidgetEntryValue.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitTimelineProvider.hpp"
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitTimelineProvider.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"

#include "WexBase/ValueJSON.hpp"

namespace WexloWidgetKitExtension {

using WexBase::Value;

namespace {

// A dated policy becomes a dictionary with its seconds and the others plain text, so a reader can
// tell them apart by type.
Value policyValue(const TimelineReloadPolicy& policy) {
    switch (policy.kind) {
    case TimelineReloadPolicy::Kind::after: return Value::Dictionary{{"after", policy.date.secondsSinceReferenceDate}};
    case TimelineReloadPolicy::Kind::atEnd: return "atEnd";
    case TimelineReloadPolicy::Kind::never: return "never";
    }
    // Gives a result even if the kind holds a number outside the enumeration.
    return "never";
}

// The configuration's keys, each checked against what it may hold.
const Value& option(const Value& configuration, std::string_view key, const std::vector<std::string_view>& allowed) {
    // Static because the function returns a reference, which has to stay valid after the call.
    static const Value absent;
    const auto* dictionary = configuration.dictionaryValue();
    const auto* value = dictionary ? dictionary->find(key) : nullptr;
    if (!value) return absent;
    // An empty list of allowed texts marks the key as a flag; it does not mean that nothing is
    // allowed.
    if (allowed.empty()) {
        if (!value->boolValue()) throw WidgetDumpError(std::string(key) + " must be true or false");
        return *value;
    }
    const auto* text = value->stringValue();
    if (!text || std::find(allowed.begin(), allowed.end(), *text) == allowed.end()) {
        throw WidgetDumpError(std::string(key) + " must be one of its values, not " + value->description());
    }
    return *value;
}

// An entry's timeline date: its field, or the headset wrapper's entry's.
template <class Entry>
WexBase::Date timelineDate(const Entry& entry) {
    if constexpr (requires { entry.date(); }) {
        return entry.date();
    } else {
        return entry.date;
    }
}

// Names the offending key, so a misspelling such as "filters" fails instead of quietly leaving the
// default. It also has to run before option() and textList(), which treat a configuration that is
// no dictionary as one without keys.
void refuseUnknownKeys(const Value& configuration, const std::vector<std::string_view>& known) {
    const auto* dictionary = configuration.dictionaryValue();
    if (!dictionary) throw WidgetDumpError("the configuration must be a JSON object");
    for (const auto& key : dictionary->keys()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) throw WidgetDumpError("unknown configuration key " + key);
    }
}

// A list of texts, each at most 256 bytes and at most 64 of them.
std::vector<std::string> textList(const Value& configuration, std::string_view key) {
    const auto* dictionary = configuration.dictionaryValue();
    const auto* value = dictionary ? dictionary->find(key) : nullptr;
    // An absent key counts as an empty list, not as an error.
    if (!value) return {};
    const auto* array = value->arrayValue();
    if (!array || array->size() > 64) throw WidgetDumpError(std::string(key) + " must be a list of at most 64 texts");
    std::vector<std::string> texts;
    for (const auto& element : *array) {
        const auto* text = element.stringValue();
        if (!text || text->empty() || text->size() > 256) throw WidgetDumpError(std::string(key) + " must hold texts of 1 to 256 bytes");
        texts.push_back(*text);
    }
    return texts;
}

// The Batteries configuration: the selection, its lists (device kinds by
// raw value, devices by entity id, looked up through the helper) and the
// percentage switch.
BatteriesWidgetAppIntent batteriesIntent(const Value& configuration) {
    refuseUnknownKeys(configuration, {"showPercentage", "filter", "deviceTypes", "devices"});
    BatteriesWidgetAppIntent intent;
    // Always set, with false for an absent key, because loadWidgetTimeline() dereferences this
    // value without checking it.
    intent.showPercentage.value = option(configuration, "showPercentage", {}).boolValue().value_or(false);
    // An absent filter gives no text here, so the intent keeps the one it was made with.
    if (const auto* filter = option(configuration, "filter", {"allDevices", "byType", "specificDevices"}).stringValue()) {
        intent.filter.value = platform::intents::fromRawValue<WidgetDevicesFilter>(*filter);
    }
    std::vector<DeviceKindAppEnum> kinds;
    for (const auto& raw : textList(configuration, "deviceTypes")) {
        const auto kind = platform::intents::fromRawValue<DeviceKindAppEnum>(raw);
        if (!kind) throw WidgetDumpError("deviceTypes must hold device kinds, not " + raw);
        kinds.push_back(*kind);
    }
    intent.deviceTypes.value = std::move(kinds);
    // Only a selection of devices asks the helper for them.
    if (intent.filter.value == WidgetDevicesFilter::specificDevices) {
        // Identifiers that match no device are dropped and a failed fetch gives an empty list, so
        // neither is reported as an error. With any other filter the list is still read and
        // checked, then discarded.
        intent.devices.value = WidgetDeviceEntityQuery().entities(textList(configuration, "devices"));
    } else {
        (void)textList(configuration, "devices");
    }
    return intent;
}

} // namespace

WidgetDumpRequest WidgetDumpRequest::parse(const std::vector<std::string>& arguments) {
    // Accepts two arguments, or four with --config in third place; "--config" without its JSON
    // makes three and gets the usage text.
    if (arguments.size() != 2 && !(arguments.size() == 4 && arguments[2] == "--config")) {
        throw WidgetDumpError("usage: wexlo-widgets --dump <kind> <family> [--config JSON]");
    }
    WidgetDumpRequest request{arguments[0], arguments[1]};
    if (request.kind != BatteriesWidget().kind && request.kind != NowPlayingWidget().kind && request.kind != ZorPodsWidget().kind) {
        throw WidgetDumpError("unknown widget kind " + request.kind);
    }
    if (!widgetFamily(request.family)) throw WidgetDumpError("unknown family " + request.family);
    if (arguments.size() == 4) {
        try {
            request.configuration = WexBase::ValueJSON::read(arguments[3]);
        } catch (const std::exception& error) {
            // Rethrown as the error type the other checks use, so a caller handles one type for
            // all bad arguments.
            throw WidgetDumpError(std::string("the configuration is not JSON: ") + error.what());
        }
    }
    return request;
}

WidgetTimelineValue loadWidgetTimeline(const std::string& kind, WidgetFamily family, const Value& configurationValue) {
    const auto loaded = [family](const auto& timeline) {
        // at(0) throws on a timeline without entries, before back() is reached, which needs at
        // least one.
        const auto& first = timeline.entries.at(0);
        // The value and the root view come from the first entry, the date from the last, where the
        // timeline ends.
        return WidgetTimelineValue{entryValue(first), timeline.policy, timelineDate(timeline.entries.back()), makeRootView(first, family)};
    };
    if (kind == BatteriesWidget().kind) {
        const auto intent = batteriesIntent(configurationValue);
        const BatteriesWidgetKitTimelineProvider::Configuration configuration{intent.predicate(), *intent.showPercentage.value};
        return loaded(BatteriesWidgetKitTimelineProvider().timeline(configuration, family));
    }
    if (kind == NowPlayingWidget().kind) {
        refuseUnknownKeys(configurationValue, {"backgroundStyle", "skipInterval"});
        NowPlayingWidgetAppIntent configuration;
        if (const auto* style = option(configurationValue, "backgroundStyle", {"artwork", "system"}).stringValue()) {
            // The dereference relies on option() having let through only the listed texts. Each of
            // them must be a raw value of the enumeration, so the two lists have to change
            // together; the same holds for the skip interval and the controls below.
            configuration.backgroundStyle = *platform::intents::fromRawValue<NowPlayingWidgetBackgroundStyleAppEnum>(*style);
        }
        // The interval is a text: "15" is accepted, the JSON number 15 is refused.
        if (const auto* interval = option(configurationValue, "skipInterval", {"15", "30"}).stringValue()) {
            configuration.skipInterval = *platform::intents::fromRawValue<NowPlayingSkipIntervalPreferenceAppEnum>(*interval);
        }
        return loaded(NowPlayingWidgetKitTimelineProvider().timeline(configuration, family));
    }
    if (kind == ZorPodsWidget().kind) {
        refuseUnknownKeys(configurationValue, {"controls"});
        ZorPodsWidgetAppIntent configuration;
        if (const auto* controls = option(configurationValue, "controls", {"noiseCancellation", "none"}).stringValue()) {
            configuration.controls.value = *platform::intents::fromRawValue<ZorPodsWidgetControlType>(*controls);
        }
        return loaded(ZorPodsWidgetKitTimelineProvider().timeline(configuration, family));
    }
    // Reached when a caller passes a kind that parse() has not checked.
    throw WidgetDumpError("unknown widget kind " + kind);
}

Value dumpWidget(const WidgetDumpRequest& request) {
    const auto family = widgetFamily(request.family);
    if (!family) throw WidgetDumpError("unknown family " + request.family);
    // Kind and family are checked again: a request need not come from parse().
    return dumpValue(request, loadWidgetTimeline(request.kind, *family, request.configuration));
}

// Kind and family are repeated from the request as given. The last entry's date and the root view
// in the loaded value are left out of the dump.
Value dumpValue(const WidgetDumpRequest& request, const WidgetTimelineValue& loaded) {
    return Value::Dictionary{{"kind", request.kind},
                             {"family", request.family},
                             {"entry", loaded.entry},
                             {"reload", policyValue(loaded.policy)}};
}

} // namespace WexloWidgetKitExtension
