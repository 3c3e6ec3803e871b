/*
 * Turns a widget's root view into a Value for the host's cache and rebuilds the view from such a
 * value. cachedEntryValue() picks a writer by the view's type and cachedRootView() picks a reader
 * by the expected kind; a writer and its reader must agree on keys and value types. The field
 * helpers throw on missing or mistyped data, and cachedRootView() turns that into none, so a
 * record is restored whole or not at all.
 */
#include "WexloWidgetKitExtension/Host/WidgetCachedEntry.hpp"

#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <cmath>
#include <stdexcept>

namespace WexloWidgetKitExtension {

using WexBase::Value;
namespace Coding = WexFoundation::Coding;

namespace {

// Thrown while reading a cached entry; cachedRootView() turns it into none.
struct CachedEntryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A record that is no dictionary fails like one without the key, so calls can be nested without
// checking the outer value first. The result refers into the record and must not outlive it.
const Value& field(const Value& record, std::string_view key) {
    const auto* dictionary = record.dictionaryValue();
    const auto* value = dictionary ? dictionary->find(key) : nullptr;
    if (!value) throw CachedEntryError("missing " + std::string(key));
    return *value;
}

const Value::Array& arrayField(const Value& record, std::string_view key) {
    const auto* array = field(record, key).arrayValue();
    if (!array) throw CachedEntryError(std::string(key) + " is no list");
    return *array;
}

std::string textField(const Value& record, std::string_view key) {
    const auto* text = field(record, key).stringValue();
    if (!text) throw CachedEntryError(std::string(key) + " is no text");
    return *text;
}

bool boolField(const Value& record, std::string_view key) {
    const auto flag = field(record, key).boolValue();
    if (!flag) throw CachedEntryError(std::string(key) + " is no flag");
    return *flag;
}

WexBase::Date dateField(const Value& record) {
    const auto seconds = field(record, "date").doubleValue();
    // NaN and the infinities are refused along with a missing number, so a restored entry has a
    // finite date.
    if (!seconds || !std::isfinite(*seconds)) throw CachedEntryError("date is no number");
    return WexBase::Date{*seconds};
}

// An absent key gives none, but a key that holds something other than text throws and so rejects
// the whole record.
std::optional<std::string> optionalText(const Value& record, std::string_view key) {
    const auto* dictionary = record.dictionaryValue();
    if (!dictionary || !dictionary->find(key)) return std::nullopt;
    return textField(record, key);
}

// A decodable record under key, or none when the key is absent.
template <class T>
std::optional<T> optionalRecord(const Value& record, std::string_view key) {
    const auto* dictionary = record.dictionaryValue();
    const auto* value = dictionary ? dictionary->find(key) : nullptr;
    if (!value) return std::nullopt;
    return Coding::fromValue<T>(*value);
}

// The displayed battery is stored as its enumerator's number, which makes the order of the
// positions part of the cached form. When unset, the key is left out, and rowsFrom() reads that as
// none.
Value rowsValue(const std::vector<WexUI::DeviceListViewModel>& rows) {
    Value::Array array;
    for (const auto& row : rows) {
        Value::Dictionary value{{"device", Coding::toValue(row.device())}, {"nameWithPart", row.nameWithPart()}};
        if (row.displayedBattery()) value.set("displayedBattery", static_cast<std::int64_t>(*row.displayedBattery()));
        array.push_back(std::move(value));
    }
    return array;
}

std::vector<WexUI::DeviceListViewModel> rowsFrom(const Value::Array& array) {
    std::vector<WexUI::DeviceListViewModel> rows;
    for (const auto& value : array) {
        std::optional<WexUI::BatteryViewModelPosition> displayedBattery;
        if (const auto* dictionary = value.dictionaryValue(); dictionary && dictionary->find("displayedBattery")) {
            const auto ordinal = field(value, "displayedBattery").integerValue();
            // chargingCase is the upper bound, so a position placed after it would be written by
            // rowsValue() but refused here.
            const auto last = static_cast<std::int64_t>(WexUI::BatteryViewModelPosition::chargingCase);
            // Checked before the cast, so that no number from the file becomes a position outside
            // the enumeration.
            if (!ordinal || *ordinal < 0 || *ordinal > last) throw CachedEntryError("displayedBattery out of range");
            displayedBattery = static_cast<WexUI::BatteryViewModelPosition>(*ordinal);
        }
        rows.emplace_back(Coding::fromValue<WexFoundation::Device>(field(value, "device")), displayedBattery,
                          textField(value, "nameWithPart"));
    }
    return rows;
}

// The kind comes from a default-made widget, the same expression cachedRootView() compares with,
// so writer and reader cannot drift apart on it. Both lists are written even when empty, because
// batteriesFrom() requires their keys.
Value batteriesValue(const BatteriesWidgetKitRootView& rootView) {
    const auto& data = rootView.entry.widgetData;
    Value::Array groups;
    for (const auto& group : data.deviceGroups) groups.push_back(Value::Dictionary{{"name", group.name}, {"devices", rowsValue(group.devices)}});
    Value::Dictionary value{{"kind", BatteriesWidget().kind},
                            {"date", rootView.entry.date.secondsSinceReferenceDate},
                            {"isPlaceholder", rootView.entry.isPlaceholder},
                            {"devices", rowsValue(data.devices)},
                            {"deviceGroups", std::move(groups)},
                            {"showPercentage", data.showPercentage}};
    // Written only when there is a message; optionalText() turns the missing key back into none.
    if (data.errorMessage) value.set("errorMessage", *data.errorMessage);
    return value;
}

// Groups carry their own full rows rather than references into the device list, so both lists are
// read by rowsFrom() and one bad row in either rejects the entry.
BatteriesWidgetKitRootView batteriesFrom(const Value& value, WidgetFamily family) {
    std::vector<WexUI::DeviceGroup> groups;
    for (const auto& group : arrayField(value, "deviceGroups")) {
        groups.push_back({textField(group, "name"), rowsFrom(arrayField(group, "devices"))});
    }
    WexUI::BatteriesWidgetV2Data data(rowsFrom(arrayField(value, "devices")), std::move(groups), optionalText(value, "errorMessage"),
                                      boolField(value, "showPercentage"));
    return {{dateField(value), std::move(data), boolField(value, "isPlaceholder")}, family};
}

// The configuration is stored as raw values, not case numbers, so reordering an enumeration's
// cases leaves cached entries readable.
Value nowPlayingValue(const NowPlayingWidgetKitRootView& rootView) {
    const auto& entry = rootView.entry;
    Value::Dictionary value{
        {"kind", NowPlayingWidget().kind},
        {"date", entry.date.secondsSinceReferenceDate},
        {"isPlaceholder", entry.isPlaceholder},
        {"configuration", Value::Dictionary{{"backgroundStyle", std::string(platform::intents::rawValue(entry.configuration.backgroundStyle))},
                                            {"skipInterval", std::string(platform::intents::rawValue(entry.configuration.skipInterval))}}}};
    // Content, launcher state and error message are independent of each other: each is stored only
    // when set, and nowPlayingFrom() restores exactly those present.
    if (entry.content) value.set("content", Coding::toValue(*entry.content));
    if (entry.launcherState) value.set("launcherState", Coding::toValue(*entry.launcherState));
    if (entry.errorMessage) value.set("errorMessage", *entry.errorMessage);
    return value;
}

template <class E>
E enumField(const Value& record, std::string_view key) {
    // A text that matches no case throws instead of falling back to a default, so an entry is not
    // drawn with a configuration it never had.
    const auto raw = platform::intents::fromRawValue<E>(textField(record, key));
    if (!raw) throw CachedEntryError(std::string(key) + " names no case");
    return *raw;
}

// The default-made entry is filled field by field; a throw part way discards it, so no half-filled
// entry gets out.
NowPlayingWidgetKitRootView nowPlayingFrom(const Value& value, WidgetFamily family) {
    NowPlayingWidgetKitEntry entry;
    entry.date = dateField(value);
    entry.isPlaceholder = boolField(value, "isPlaceholder");
    const auto& configuration = field(value, "configuration");
    entry.configuration.backgroundStyle = enumField<NowPlayingWidgetBackgroundStyleAppEnum>(configuration, "backgroundStyle");
    entry.configuration.skipInterval = enumField<NowPlayingSkipIntervalPreferenceAppEnum>(configuration, "skipInterval");
    entry.content = optionalRecord<WexUI::NowPlayingWidgetEntry>(value, "content");
    entry.launcherState = optionalRecord<WexNowPlaying::NowPlayingLauncherState>(value, "launcherState");
    entry.errorMessage = optionalText(value, "errorMessage");
    return {std::move(entry), family};
}

// The helper's entry in its keyed form (a bundle that no longer opens reads
// back as none) and the chosen control.
Value zorPodsValue(const ZorPodsWidgetKitRootView& rootView) {
    return Value::Dictionary{{"kind", ZorPodsWidget().kind},
                             {"entry", Coding::toValue(rootView.entry)},
                             {"controls", std::string(platform::intents::rawValue(rootView.configuration.control()))}};
}

// Only the chosen control is kept of the configuration, and the intent is rebuilt from it.
ZorPodsWidgetKitRootView zorPodsFrom(const Value& value, WidgetFamily family) {
    auto entry = Coding::fromValue<WexUI::ZorPodsWidgetEntryV2>(field(value, "entry"));
    return {std::move(entry), ZorPodsWidgetAppIntent(enumField<ZorPodsWidgetControlType>(value, "controls")), family};
}

} // namespace

Value cachedEntryValue(const WidgetRootView& rootView) {
    return std::visit(
        [](const auto& view) {
            using View = std::decay_t<decltype(view)>;
            if constexpr (std::is_same_v<View, BatteriesWidgetKitRootView>) {
                return batteriesValue(view);
            } else if constexpr (std::is_same_v<View, ZorPodsWidgetKitRootView>) {
                return zorPodsValue(view);
            } else {
                // Takes whatever alternative the branches above leave, so a new root view type
                // needs a branch of its own before this one.
                return nowPlayingValue(view);
            }
        },
        rootView);
}

// The family is the caller's and is passed on to the view as given; the record holds none.
std::optional<WidgetRootView> cachedRootView(const Value& value, const std::string& kind, WidgetFamily family) {
    try {
        // Compared before any other field is read, so an entry saved for one widget is not drawn
        // as another. A value that is no dictionary throws inside the try and also ends as none.
        if (textField(value, "kind") != kind) return std::nullopt;
        if (kind == BatteriesWidget().kind) return batteriesFrom(value, family);
        if (kind == NowPlayingWidget().kind) return nowPlayingFrom(value, family);
        if (kind == ZorPodsWidget().kind) return zorPodsFrom(value, family);
    } catch (const std::exception&) {
        // A damaged or foreign file: the widget waits for its first timeline.
    }
    return std::nullopt;
}

} // namespace WexloWidgetKitExtension
