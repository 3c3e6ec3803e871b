/*
 * Turns scan parameters into options for the central manager, and manufacturer data into typed
 * records. A single aggressive reason is enough to make the scan active with duplicates, and low
 * power mode then relaxes its demands. The parser tells payloads apart by their type byte and
 * returns monostate for what it cannot use.
 */
#include "WexCore/Discovery/BLEScanEvent.hpp"

#include "WexCore/Discovery/WexCentralManager.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace WexCore {

using Reason = BLEScanParameters::AggressiveScanReason;

std::string rawValue(Reason reason) {
    switch (reason) {
    case Reason::priorityDevice: return "priorityDevice";
    case Reason::rssiUpdates: return "rssiUpdates";
    case Reason::forced: return "forced";
    case Reason::devicePaired: return "devicePaired";
    }
    return "forced";
}

// Compares with rawValue() itself, so the two directions agree. A new reason must also join this
// list, or its text will not be recognised.
std::optional<Reason> aggressiveScanReasonFromRawValue(std::string_view text) {
    for (const auto reason : {Reason::priorityDevice, Reason::rssiUpdates, Reason::forced, Reason::devicePaired}) {
        if (rawValue(reason) == text) return reason;
    }
    return std::nullopt;
}

void BLEScanParameters::mergePriorityDeviceIDs(const std::set<WexBase::UUID>& identifiers) {
    // An empty set does not mean "add nothing": it drops all the priority devices and their
    // reason, leaving other reasons in place. Otherwise ids accumulate, so merging A and then B
    // keeps both.
    if (identifiers.empty()) {
        aggressiveReasons.erase(Reason::priorityDevice);
        priorityDeviceIDs.clear();
        return;
    }
    priorityDeviceIDs.insert(identifiers.begin(), identifiers.end());
    aggressiveReasons.insert(Reason::priorityDevice);
}

std::string BLEScanParameters::description() const {
    std::vector<std::string> parts;
    std::vector<std::string> reasons;
    for (const auto reason : aggressiveReasons) reasons.push_back(rawValue(reason));
    // With no reasons and low power on, the result is "(normal, low power)".
    parts.push_back(reasons.empty() ? "normal" : fmt::format("{}", fmt::join(reasons, ", ")));
    if (lowPowerMode) parts.emplace_back("low power");
    if (!priorityDeviceIDs.empty()) {
        std::vector<std::string> ids;
        for (const auto& id : priorityDeviceIDs) ids.push_back(LodoFoundation::shortID(id.uuidString()));
        parts.push_back(fmt::format("priority: {}", fmt::join(ids, ", ")));
    }
    if (allowAnyDovezAdvertisementType) parts.emplace_back("allow unsupported");
    return fmt::format("({})", fmt::join(parts, ", "));
}

CentralScanOptions scanOptions(const BLEScanParameters& parameters, bool usePriorityFilter) {
    const bool aggressive = !parameters.aggressiveReasons.empty();
    const bool low = parameters.lowPowerMode;
    // With a forced reason and low power, the scan is still active with duplicates, but
    // requiresActive and latencyCritical are false and cacheResults is true.
    CentralScanOptions options{
        .allowDuplicates = aggressive,
        .activeScan = aggressive,
        .requiresActive = aggressive && !low,
        .latencyCritical = aggressive && !low,
        .cacheResults = !aggressive || low,
        .lowPower = low,
    };
    if (usePriorityFilter) options.peers.assign(parameters.priorityDeviceIDs.begin(), parameters.priorityDeviceIDs.end());
    return options;
}

std::string BLEScanEvent::caseName() const {
    static constexpr const char* names[] = {"scanStarted",        "proximityPairing", "chargingCaseFindMy", "findMyPeers",
                                            "dovezAdvertisement", "scanStopped",      "denyListReset"};
    // The index picks the name, so this list must keep the order of the variant's alternatives.
    return names[value.index()];
}

DovezManufacturerAdvertisementParser::DovezManufacturerAdvertisementParser(
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge)
    : knowledge_(std::move(knowledge)) {}

DovezManufacturerAdvertisementParser::Result DovezManufacturerAdvertisementParser::parse(const WexBase::Data& data) const {
    // Makes the read of the type at byte 2 valid and turns away data shorter than the four-byte
    // header.
    if (data.size() < 4) return std::monostate{};
    const std::uint8_t type = data[2];
    WexFoundation::casemfg caseRecord{};
    if (type == WexFoundation::WCProximityPairingParser::kTypeFindMy) {
        if (parser_.parseChargingCaseData(data, &caseRecord)) return caseRecord;
        return std::monostate{};
    }
    if (type != WexFoundation::WCProximityPairingParser::kTypeProximityPairing) return std::monostate{};
    // A pairing-type payload is a charging case only if it parses as one and the knowledge has its
    // product id. This reading is tried first; when either test fails, the payload is tried as an
    // ordinary pairing record below.
    if (parser_.parseChargingCaseData(data, &caseRecord) &&
        knowledge_->chargingCaseProperties(caseRecord.pid())) {
        return caseRecord;
    }
    WexFoundation::ppairmfg record{};
    if (parser_.parseMFGData(data, &record)) return record;
    return std::monostate{};
}

// Ten bytes with 6 in byte 3 give total 10, declared 6 and afterHeader 6. The declared length is
// reported as found, not checked against the real one.
DovezAdvertisementPayloadLengths dovezAdvertisementPayloadLengths(const WexBase::Data& data) {
    DovezAdvertisementPayloadLengths lengths;
    lengths.total = data.size();
    if (data.size() > 3) lengths.declared = data[3];
    // The size test keeps the unsigned subtraction from wrapping on data shorter than the header.
    lengths.afterHeader = data.size() > 4 ? data.size() - 4 : 0;
    return lengths;
}

} // namespace WexCore
