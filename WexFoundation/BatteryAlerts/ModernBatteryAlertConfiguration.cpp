#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include "WexFoundation/Coding/KeyValueListCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexFoundation/Records/Hasher.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <fmt/format.h>

namespace WexFoundation {

namespace {

using Target = ModernBatteryAlertConfiguration::Target;
using AlertMap = ModernBatteryAlertConfiguration::AlertMap;

const DiskLog& configurationLog() {
    static const DiskLog log(BuildIdentity::identifier("WexFoundation"), "ModernBatteryAlertConfiguration");
    return log;
}

// "M: 0.20 | L: (off)", then the style and sound of the presentation; "(off)"
// alone for no rules.
std::string describeAlerts(const AlertMap& alerts, const BatteryAlertPresentation& presentation) {
    if (alerts.empty()) return "(off)";
    std::string text;
    for (const auto& [position, definition] : alerts) {
        if (!text.empty()) text += " | ";
        text += fmt::format("{}: {}", singleLetterDescription(position),
                            definition.isEnabled() ? fmt::format("{:.2f}", definition.value()) : "(off)");
    }
    const std::string sound = presentation.customSettings ? presentation.customSettings->sound.id() : "no sound";
    return text + fmt::format(" {} ({})", description(presentation.visualStyle), sound);
}

// A missing presentation is the default one; one that cannot be read is the
// default one too, and its stored value is returned to be kept.
BatteryAlertPresentation decodePresentation(Coding::KeyedDecoder& decoder, std::string_view key,
                                            std::optional<Value>& unreadable) {
    try {
        return decoder.decodeIfPresent<BatteryAlertPresentation>(key).value_or(BatteryAlertPresentation::defaultValue());
    } catch (const Error& error) {
        unreadable = decoder.decodeIfPresent<Value>(key);
        configurationLog().errorLog("The stored alert presentation \"" + std::string(key) + "\" cannot be read (" +
                                    error.errorDescription() +
                                    "); the default presentation stands in and the stored value is kept.");
        return BatteryAlertPresentation::defaultValue();
    }
}

void encodePresentation(Coding::KeyedEncoder& encoder, std::string_view key,
                        const BatteryAlertPresentation& presentation, const std::optional<Value>& unreadable) {
    if (unreadable) {
        encoder.encode(key, *unreadable);
    } else if (!(presentation == BatteryAlertPresentation::defaultValue())) {
        encoder.encode(key, presentation);
    }
}

template <class T>
void storeTrackingChange(T& field, T value, std::optional<Value>* unreadable, Date& updatedAt) {
    const bool changed = !(field == value) || (unreadable != nullptr && unreadable->has_value());
    field = std::move(value);
    if (unreadable != nullptr) unreadable->reset();
    if (changed) updatedAt = Date::now();
}

} // namespace

// ---- Target ----------------------------------------------------------------------

Target::Target(std::set<std::string> identifiers, WCBluetoothAddress address)
    : identifiers_(std::move(identifiers)), address_(std::move(address)) {}

Target Target::merged(const Target& other) const {
    auto identifiers = identifiers_;
    identifiers.insert(other.identifiers_.begin(), other.identifiers_.end());
    return Target(std::move(identifiers), address_);
}

std::string Target::description() const {
    std::string text;
    for (const auto& identifier : identifiers_) text += identifier + " || ";
    return text + address_.stringRepresentation();
}

template <>
struct Coding::RecordFields<Target> {
    using R = Target;
    static constexpr auto table = fields(
        field("i", &R::identifiers_),
        field("a", &R::address_));
    static Target blank() { return Target({}, WCBluetoothAddress::invalid()); }
};

void Target::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

Target Target::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Target>(decoder); }

// ---- Configuration ---------------------------------------------------------------

ModernBatteryAlertConfiguration::ModernBatteryAlertConfiguration(Target target, AlertMap chargedAlerts,
                                                                 AlertMap lowBatteryAlerts,
                                                                 BatteryAlertPresentation chargedAlertStyle,
                                                                 BatteryAlertPresentation lowBatteryAlertStyle)
    : target_(std::move(target)), updatedAt_(Date::now()), chargedAlertPresentation_(std::move(chargedAlertStyle)),
      lowBatteryAlertPresentation_(std::move(lowBatteryAlertStyle)), chargedAlerts_(std::move(chargedAlerts)),
      lowBatteryAlerts_(std::move(lowBatteryAlerts)) {}

void ModernBatteryAlertConfiguration::setChargedAlertPresentation(BatteryAlertPresentation presentation) {
    storeTrackingChange(chargedAlertPresentation_, std::move(presentation), &unreadableChargedAlertPresentation_,
                        updatedAt_);
}

void ModernBatteryAlertConfiguration::setLowBatteryAlertPresentation(BatteryAlertPresentation presentation) {
    storeTrackingChange(lowBatteryAlertPresentation_, std::move(presentation),
                        &unreadableLowBatteryAlertPresentation_, updatedAt_);
}

void ModernBatteryAlertConfiguration::setChargedAlerts(AlertMap alerts) {
    storeTrackingChange(chargedAlerts_, std::move(alerts), nullptr, updatedAt_);
}

void ModernBatteryAlertConfiguration::setLowBatteryAlerts(AlertMap alerts) {
    storeTrackingChange(lowBatteryAlerts_, std::move(alerts), nullptr, updatedAt_);
}

std::string ModernBatteryAlertConfiguration::description() const {
    return fmt::format("{} <LOW - {} / CHARGED - {}>", target_.address().stringRepresentation(),
                       describeAlerts(lowBatteryAlerts_, lowBatteryAlertPresentation_),
                       describeAlerts(chargedAlerts_, chargedAlertPresentation_));
}

// Coded and hashed by hand: a presentation equal to the default is left out,
// and one that cannot be read is logged and kept as stored, which a field
// table does not express.
void ModernBatteryAlertConfiguration::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("t", target_);
    encoder.encode("u", updatedAt_);
    encoder.encode("ca", chargedAlerts_);
    encoder.encode("la", lowBatteryAlerts_);
    encodePresentation(encoder, "lp", lowBatteryAlertPresentation_, unreadableLowBatteryAlertPresentation_);
    encodePresentation(encoder, "cp", chargedAlertPresentation_, unreadableChargedAlertPresentation_);
}

ModernBatteryAlertConfiguration ModernBatteryAlertConfiguration::decode(Coding::KeyedDecoder& decoder) {
    auto target = decoder.decode<Target>("t");
    const auto updatedAt = decoder.decode<Date>("u");
    std::optional<Value> unreadableCharged;
    std::optional<Value> unreadableLow;
    auto charged = decodePresentation(decoder, "cp", unreadableCharged);
    auto low = decodePresentation(decoder, "lp", unreadableLow);
    auto chargedAlerts = decoder.decode<AlertMap>("ca");
    ModernBatteryAlertConfiguration configuration(std::move(target), std::move(chargedAlerts),
                                                  decoder.decode<AlertMap>("la"), std::move(charged), std::move(low));
    configuration.updatedAt_ = updatedAt;
    configuration.unreadableChargedAlertPresentation_ = std::move(unreadableCharged);
    configuration.unreadableLowBatteryAlertPresentation_ = std::move(unreadableLow);
    return configuration;
}

} // namespace WexFoundation

using WexFoundation::Hasher;

std::size_t std::hash<WexFoundation::ModernBatteryAlertConfiguration::Target>::operator()(
    const WexFoundation::ModernBatteryAlertConfiguration::Target& target) const noexcept {
    return WexFoundation::Coding::hashFields(target);
}

std::size_t std::hash<WexFoundation::ModernBatteryAlertConfiguration>::operator()(
    const WexFoundation::ModernBatteryAlertConfiguration& configuration) const noexcept {
    Hasher hasher;
    hasher.combine(configuration.target_, configuration.updatedAt_.secondsSinceReferenceDate,
                   configuration.chargedAlertPresentation_, configuration.lowBatteryAlertPresentation_,
                   configuration.chargedAlerts_, configuration.lowBatteryAlerts_,
                   configuration.unreadableChargedAlertPresentation_.has_value(),
                   configuration.unreadableLowBatteryAlertPresentation_.has_value());
    return hasher.finalize();
}
