/*
 * Builds a device's battery and battery-alert lists, answers their properties by name and writes
 * alert rules back to storage. Most alert work starts from a BatteryAlertContext, which joins the
 * device's parts and capabilities with its stored configuration, or with a default one that is not
 * saved until a write. Reads go from the context to currentDefinition; writes take the current
 * definition, change one field and pass through write to store. The static overloads accept a
 * ready context, so a caller handling several alerts can build it once.
 */
#include "helper/Scripting/ScriptBatteryModel.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertConfigurationEditing.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

#include <algorithm>
#include <unordered_map>

namespace WexloHelper {

using namespace WexFoundation;
using platform::xpc::XPCObject;
using ViewPosition = WexUI::BatteryViewModel::Position;

namespace {

XPCObject codeValue(ScriptCode value) { return XPCObject::uint64(value); }

// Combined buds 1, left bud 2, right bud 3, main and case 0 (then by value).
int batterySortKey(ViewPosition position) {
    switch (position) {
    case ViewPosition::combinedBuds: return 1;
    case ViewPosition::leftBud: return 2;
    case ViewPosition::rightBud: return 3;
    default: return 0;
    }
}

// Used only to shape a default configuration when the device has neither capability. It is not put
// into the context, so such a device still gets an empty alert list.
BatteryAlertCapability fallbackCapability() {
    return {.lowBattery = BatteryAlertCapability::Alert{FiniteDouble(0.2)}, .charged = std::nullopt};
}

} // namespace

ScriptCode scriptCode(ViewPosition position) {
    switch (position) {
    case ViewPosition::main: return ScriptCodes::positionMain;
    case ViewPosition::combinedBuds: return ScriptCodes::positionCombinedBuds;
    case ViewPosition::leftBud: return ScriptCodes::positionLeftBud;
    case ViewPosition::rightBud: return ScriptCodes::positionRightBud;
    case ViewPosition::chargingCase: return ScriptCodes::positionChargingCase;
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new position is not handled.
    return ScriptCodes::positionMain;
}

ScriptCode scriptCode(ScriptBatteryAlert::Kind kind) {
    return kind == ScriptBatteryAlert::Kind::lowBattery ? ScriptCodes::alertLowBattery : ScriptCodes::alertCharged;
}

ScriptBatteryModel::ScriptBatteryModel(std::shared_ptr<const ScriptDeviceResolver> resolver,
                                       std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage)
    : resolver_(std::move(resolver)), storage_(std::move(storage)) {}

std::vector<WexUI::BatteryViewModel> ScriptBatteryModel::ordered(std::vector<WexUI::BatteryViewModel> records) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        // Main and charging case share key 0, so the enumerator's value decides between them.
        // Records for right bud, case and left bud have keys 3, 0 and 2 and come out as case, left
        // bud, right bud.
        const auto keyA = batterySortKey(a.position), keyB = batterySortKey(b.position);
        if (keyA != keyB) return keyA < keyB;
        return a.position < b.position;
    });
    return records;
}

std::vector<ScriptBattery> ScriptBatteryModel::batteries(const ScriptDevice& device) const {
    const auto records = ordered(WexUI::BatteryViewModel::viewModels(device.currentDevice()));
    std::vector<ScriptBattery> list;
    list.reserve(records.size());
    // list.size() is read before the element is added, so it equals the element's own index. The
    // element is built here because its constructor is private to this class and emplace_back
    // could not call it.
    for (const auto& record : records) list.push_back(ScriptBattery(device, record, list.size()));
    return list;
}

// Prefers the registry's description of the device and falls back to what the device itself
// reports. Both branches must set target, which is dereferenced afterwards without a test. Each
// call looks up the storage again, so a context shows the configuration as it was at that moment.
BatteryAlertContext ScriptBatteryModel::batteryAlertContext(const ScriptDevice& device) const {
    const auto current = device.currentDevice();
    auto& knowledge = *resolver_->knowledge();
    std::set<Battery::Position> parts;
    BatteryAlertCapabilities capabilities;
    std::optional<ModernBatteryAlertConfiguration::Target> target;
    if (const auto description = resolver_->registryDescription(current)) {
        parts = description->batteryAlertParts(knowledge);
        capabilities = description->batteryAlertCapable().batteryAlertCapabilities(knowledge);
        target = batteryAlertTarget(*description, *resolver_->registry());
    } else {
        for (const auto& battery : current.batteries) parts.insert(battery.position());
        // A device that reports no batteries is treated as having one main part, so the default
        // configuration and the alert list have a position to work with.
        if (parts.empty()) parts.insert(Battery::Position::main);
        capabilities = BatteryAlertCapable{current.kind, current.model, current.productId}.batteryAlertCapabilities(knowledge);
        target = batteryAlertTarget(current, *resolver_->registry());
    }
    if (auto existing = storage_->existingConfiguration(*target)) {
        return {std::move(parts), capabilities.budsOrMain, capabilities.chargingCase, std::move(*existing), true};
    }
    // One capability shapes the whole default configuration: the buds-or-main one wins, and the
    // charging case's counts only when that is absent.
    const auto capability = capabilities.budsOrMain     ? *capabilities.budsOrMain
                            : capabilities.chargingCase ? *capabilities.chargingCase
                                                        : fallbackCapability();
    // parts is still needed here, so it is moved into the context only in the return below.
    auto configuration = WexCore::ModernBatteryAlertsStorage::makeDefaultConfiguration(capability, parts, *target);
    return {std::move(parts), capabilities.budsOrMain, capabilities.chargingCase, std::move(configuration), false};
}

std::vector<ScriptBatteryAlert> ScriptBatteryModel::batteryAlerts(const ScriptDevice& device) const {
    return batteryAlerts(device, batteryAlertContext(device));
}

std::vector<ScriptBatteryAlert> ScriptBatteryModel::batteryAlerts(const ScriptDevice& device,
                                                                  const BatteryAlertContext& context) {
    std::vector<ScriptBatteryAlert> list;
    // Indexes run on across kinds and positions. Buds with both alerts and a case with only a
    // low-battery one give 0, 1 and 2; without the buds' charged alert, the case's moves to 1.
    const auto add = [&](const std::optional<BatteryAlertCapability>& capability, Battery::Position position) {
        if (!capability) return;
        if (capability->lowBattery) list.push_back(ScriptBatteryAlert(device, ScriptBatteryAlert::Kind::lowBattery, position, list.size()));
        if (capability->charged) list.push_back(ScriptBatteryAlert(device, ScriptBatteryAlert::Kind::charged, position, list.size()));
    };
    const auto& parts = context.parts;
    if (parts.contains(Battery::Position::main)) {
        add(context.budsOrMainCapability, Battery::Position::main);
    } else if (parts.contains(Battery::Position::leftBud) || parts.contains(Battery::Position::rightBud)) {
        // Both buds share one set of alerts, listed at leftBud even when the parts hold only the
        // right bud.
        add(context.budsOrMainCapability, Battery::Position::leftBud);
    }
    if (parts.contains(Battery::Position::chargingCase)) add(context.chargingCaseCapability, Battery::Position::chargingCase);
    return list;
}

std::optional<BatteryAlertPartDefinition> ScriptBatteryModel::storedDefinition(const BatteryAlertContext& context,
                                                                             ScriptBatteryAlert::Kind kind,
                                                                             Battery::Position key) {
    return kind == ScriptBatteryAlert::Kind::lowBattery ? storedLowBatteryDefinition(context.configuration, key)
                                                        : storedChargedDefinition(context.configuration, key);
}

void ScriptBatteryModel::store(BatteryAlertContext& context, ScriptBatteryAlert::Kind kind, Battery::Position key,
                               const BatteryAlertPartDefinition& definition) const {
    if (!context.isStored) {
        // A stored configuration always has both presentations (a missing one
        // reads as the default); a new one takes the last-used ones. They are
        // read here, not for every context: reads never need them, and each
        // read of them is a read of the app-group suite. The setters move
        // updatedAt only when a presentation changes.
        context.configuration.setLowBatteryAlertPresentation(BatteryAlertPresentation::defaultForLowBatteryAlert());
        context.configuration.setChargedAlertPresentation(BatteryAlertPresentation::defaultForChargedAlert());
        // Marks the caller's context, so a second store through it keeps its presentations instead
        // of taking the last-used ones again.
        context.isStored = true;
    }
    storage_->store(kind == ScriptBatteryAlert::Kind::lowBattery
                        ? WexCore::updateLowBatteryDefinition(context.configuration, definition, key)
                        : WexCore::updateChargedDefinition(context.configuration, definition, key));
}

// For example, 15 gives 0.15, 250 gives 1 and -3 gives 0.
double ScriptBatteryModel::fraction(double percent) { return percent <= 0 ? 0 : std::min(percent, 100.0) / 100; }

BatteryAlertPartDefinition ScriptBatteryModel::currentDefinition(const ScriptBatteryAlert& alert) const {
    return currentDefinition(alert, batteryAlertContext(alert.device()));
}

BatteryAlertPartDefinition ScriptBatteryModel::currentDefinition(const ScriptBatteryAlert& alert,
                                                                 const BatteryAlertContext& context) {
    // Rules are looked up under the context's key position, which write uses too, so a rule is
    // read back from where it was stored.
    const auto key = context.keyPosition(alert.batteryPosition());
    if (auto stored = storedDefinition(context, alert.alertKind(), key)) return *stored;
    const bool low = alert.alertKind() == ScriptBatteryAlert::Kind::lowBattery;
    const auto& capability =
        key == Battery::Position::chargingCase ? context.chargingCaseCapability : context.budsOrMainCapability;
    // These levels stand when the position has no capability, or has one without this kind of
    // alert. Otherwise the capability's default replaces them. The result is only returned, so
    // reading an alert never creates a stored rule.
    double value = low ? 0.2 : 1.0;
    if (capability) {
        if (const auto& kind = low ? capability->lowBattery : capability->charged) value = kind->defaultValue.value();
    }
    return BatteryAlertPartDefinition(value, false, Date::now());
}

void ScriptBatteryModel::write(const ScriptBatteryAlert& alert, const BatteryAlertPartDefinition& definition) const {
    // Builds a new context rather than reusing the one the definition was read from, so the rest
    // of the configuration is saved as it stands at this call.
    auto context = batteryAlertContext(alert.device());
    store(context, alert.alertKind(), context.keyPosition(alert.batteryPosition()), definition);
}

void ScriptBatteryModel::setThreshold(const ScriptBatteryAlert& alert, double percent) const {
    auto definition = currentDefinition(alert);
    // setValue moves the rule's date only when the value changes.
    definition.setValue(fraction(percent));
    write(alert, definition);
}

void ScriptBatteryModel::setEnabled(const ScriptBatteryAlert& alert, bool enabled) const {
    // Starting from the current definition keeps the threshold. Switching on an alert with no
    // stored rule therefore saves its default level along with the switch.
    auto definition = currentDefinition(alert);
    definition.setIsEnabled(enabled);
    write(alert, definition);
}

XPCObject ScriptBatteryModel::objectSpecifier(const ScriptDevice& device, std::string_view key, std::size_t index) const {
    // The index is the one taken when the list was built, so it names the same element only while
    // the list keeps its order.
    return XPCObject::dictionary({{"device", XPCObject::string(resolver_->targetID(device.currentDevice()))},
                                  {"key", XPCObject::string(key)},
                                  {"index", XPCObject::int64(std::int64_t(index))}});
}

const std::vector<std::string>& ScriptBatteryModel::batteryPropertyNames() {
    // Each name here needs a matching branch in value(), which gives nothing for a name it does
    // not know.
    static const std::vector<std::string> names{"position", "level", "chargingState", "low", "chargeTimeRemaining",
                                                "batteryTimeRemaining", "unreliable", "objectSpecifier"};
    return names;
}

const std::vector<std::string>& ScriptBatteryModel::alertPropertyNames() {
    static const std::vector<std::string> names{"kind", "position", "threshold", "enabled", "objectSpecifier"};
    return names;
}

std::optional<XPCObject> ScriptBatteryModel::value(const ScriptBattery& battery, std::string_view name) const {
    const auto& record = battery.battery();
    if (name == "position") return codeValue(scriptCode(record.position));
    if (name == "level") return XPCObject::double_(record.level * 100);
    if (name == "chargingState") return codeValue(scriptCode(record.chargeState));
    // The low test takes the level as a fraction, while scripts see it multiplied by 100.
    if (name == "low") return XPCObject::boolean(isLowBattery(record.level));
    // A missing time is sent as -1, so the property is always a number and 0 stays a real value.
    if (name == "chargeTimeRemaining") return XPCObject::double_(record.chargeTimeRemaining.value_or(-1));
    if (name == "batteryTimeRemaining") return XPCObject::double_(record.batteryTimeRemaining.value_or(-1));
    if (name == "unreliable") return XPCObject::boolean(record.unreliableState.has_value());
    if (name == "objectSpecifier") return objectSpecifier(battery.device(), "batteries", battery.index());
    return std::nullopt;
}

std::optional<XPCObject> ScriptBatteryModel::value(const ScriptBatteryAlert& alert, std::string_view name) const {
    if (name == "kind") return codeValue(scriptCode(alert.alertKind()));
    if (name == "position") return codeValue(scriptCode(alert.batteryPosition()));
    // Threshold and enabled each build their own context, so reading both looks up the storage
    // twice. The snapshot below works from one context instead.
    if (name == "threshold") return XPCObject::double_(currentDefinition(alert).value() * 100);
    if (name == "enabled") return XPCObject::boolean(currentDefinition(alert).isEnabled());
    if (name == "objectSpecifier") return objectSpecifier(alert.device(), "batteryAlerts", alert.index());
    return std::nullopt;
}

XPCObject ScriptBatteryModel::snapshot(const ScriptBattery& battery) const {
    XPCObject::Dictionary entries;
    // The dereference relies on value() knowing every name in this list; a name added here without
    // a branch there would dereference an empty optional.
    for (const auto* name : {"position", "level", "chargingState", "low", "unreliable"}) entries[name] = *value(battery, name);
    return XPCObject::dictionary(std::move(entries));
}

XPCObject ScriptBatteryModel::snapshot(const ScriptBatteryAlert& alert, const BatteryAlertContext& context) {
    // Threshold and switch come from one definition, so they describe the same state of the rule.
    // The context must belong to the alert's device, which is not checked.
    const auto definition = currentDefinition(alert, context);
    return XPCObject::dictionary({{"kind", codeValue(scriptCode(alert.alertKind()))},
                                  {"position", codeValue(scriptCode(alert.batteryPosition()))},
                                  {"threshold", XPCObject::double_(definition.value() * 100)},
                                  {"enabled", XPCObject::boolean(definition.isEnabled())}});
}

} // namespace WexloHelper
