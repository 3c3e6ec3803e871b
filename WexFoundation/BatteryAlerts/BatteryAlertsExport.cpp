#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

using WexBase::JSONWriteOptions;
using WexBase::ValueJSON;

namespace WexFoundation {

BatteryAlertsExportEncodingError::BatteryAlertsExportEncodingError()
    : Error("Can't export invalid contents"), codingPath_{"contents"} {}

void BatteryAlertsExport::Contents::encode(Coding::KeyedEncoder& encoder) const {
    if (entries_) {
        encoder.nestedRecord("compatible").encode("_0", *entries_);
    } else {
        encoder.encodeCase("incompatible");
    }
}

// A one-key case record: only "incompatible" and "compatible" count, and
// exactly one of them must be there.
BatteryAlertsExport::Contents BatteryAlertsExport::Contents::decode(Coding::KeyedDecoder& decoder) {
    Coding::PathNode node;
    const auto found = decoder.decodeCase({"incompatible", "compatible"}, Coding::OneKeyRule::caseKeysOnly, node);
    if (found.name == "incompatible") return incompatible();
    return compatible(found.values.decode<std::vector<ExportedBatteryAlertConfiguration>>("_0"));
}

void BatteryAlertsExport::encode(Coding::KeyedEncoder& encoder) const {
    if (!contents.isCompatible()) throw BatteryAlertsExportEncodingError();
    encoder.encode("compatibilityVersion", currentCompatibilityVersion);
    encoder.encode("contents", contents);
}

std::string BatteryAlertsExport::jsonText() const {
    return Coding::toJSON(*this, JSONWriteOptions::foundationEncoder());
}

namespace {

BatteryAlertsExport::Reading incompatibleExportReading(BatteryAlertsExport::IncompatibleReason reason) {
    return {BatteryAlertsExport{BatteryAlertsExport::Contents::incompatible()}, reason};
}

} // namespace

// Every failure becomes incompatible; only a version above ours counts as newer.
BatteryAlertsExport::Reading BatteryAlertsExport::readRoot(const Coding::KeyedDecoder& decoder) {
    std::int64_t version = 0;
    try {
        version = decoder.decode<std::int64_t>("compatibilityVersion");
    } catch (const std::exception&) {
        return incompatibleExportReading(IncompatibleReason::damaged);
    }
    if (version > currentCompatibilityVersion) return incompatibleExportReading(IncompatibleReason::newerVersion);
    try {
        Contents contents = decoder.decode<Contents>("contents");
        if (!contents.isCompatible()) return incompatibleExportReading(IncompatibleReason::damaged);
        return Reading{BatteryAlertsExport{std::move(contents)}, std::nullopt};
    } catch (const std::exception&) {
        return incompatibleExportReading(IncompatibleReason::damaged);
    }
}

BatteryAlertsExport BatteryAlertsExport::decode(Coding::KeyedDecoder& decoder) { return readRoot(decoder).document; }

BatteryAlertsExport::Reading BatteryAlertsExport::read(std::string_view text) {
    const Value root = ValueJSON::read(text);
    if (root.dictionaryValue() == nullptr) return incompatibleExportReading(IncompatibleReason::damaged);
    return readRoot(Coding::KeyedDecoder(root, nullptr));
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::BatteryAlertsExport::Contents>::operator()(
    const WexFoundation::BatteryAlertsExport::Contents& contents) const noexcept {
    WexFoundation::Hasher hasher;
    if (const auto* entries = contents.entries()) {
        hasher.combine(std::size_t{1}, entries->size());
        for (const auto& entry : *entries) hasher.combine(std::hash<WexFoundation::ExportedBatteryAlertConfiguration>{}(entry));
    } else {
        hasher.combine(std::size_t{0});
    }
    return hasher.finalize();
}

std::size_t std::hash<WexFoundation::BatteryAlertsExport>::operator()(
    const WexFoundation::BatteryAlertsExport& document) const noexcept {
    return std::hash<WexFoundation::BatteryAlertsExport::Contents>{}(document.contents);
}
