/*
 * Builds sample batteries, headsets and a host record, and turns a model text back into a product
 * identifier. The fixed headset samples go through fakeHeadset, which looks the product up in the
 * knowledge and works out the case light from the batteries. The model text it starts from has the
 * "Device1,<pid>" form that debug_headsetPID parses.
 */
#include "WexCore/Previews/PreviewDevices.hpp"

#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace WexCore {

using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::Device;
using WexFoundation::DeviceKnowledgeManager;
using WexFoundation::HeadsetStatus;

Battery fakeMain(double level, bool charging) { return Battery(Battery::Position::main, level, charging); }
Battery fakeLeftBud(double level, bool charging) { return Battery(Battery::Position::leftBud, level, charging); }
Battery fakeRightBud(double level, bool charging) { return Battery(Battery::Position::rightBud, level, charging); }
Battery fakeChargingCase(double level, bool charging) {
    return Battery(Battery::Position::chargingCase, level, charging);
}

namespace {

// A missing battery gives 0, the same as an unknown level. In caseLightColor such a bud counts
// neither as low nor as nearly full.
double firstLevelAt(const std::vector<Battery>& batteries, Battery::Position position) {
    const auto battery = WexFoundation::batteryAt(batteries, position);
    return battery ? battery->level() : 0;
}

// The case light follows what the batteries say: white while not paired;
// with an unknown case level (0, or above 1), green when a bud is nearly
// full; otherwise green only when no bud is low, the case is nearly full and
// it is not still charging toward full.
ChargingCase::LEDColor caseLightColor(bool paired, const Battery& chargingCase, const std::vector<Battery>& batteries) {
    using Color = ChargingCase::LEDColor;
    // Checked first, so an unpaired headset shows white whatever its levels.
    if (!paired) return Color::white;
    const double caseLevel = chargingCase.level();
    const double left = firstLevelAt(batteries, Battery::Position::leftBud);
    const double right = firstLevelAt(batteries, Battery::Position::rightBud);
    // With the case at 0, a left bud at 0.95 is enough for green; buds at 0.5 and 0.8 give orange.
    if (caseLevel == 0 || caseLevel > 1) return left >= 0.9 || right >= 0.9 ? Color::green : Color::orange;
    // A level of 0 means no reading here and is not low. A bud at 0.2 is low and turns the light
    // orange; one at 0.21 is not.
    const auto isLow = [](double level) { return level != 0 && level < 1 && level <= 0.2; };
    // A case at 0.95 gives orange while charging and green once off the charger, provided no bud
    // is low. At 1.0 the charging flag no longer matters.
    const bool chargingTowardFull = chargingCase.isCharging() && caseLevel < 1.0;
    return !isLow(left) && !isLow(right) && caseLevel >= 0.9 && !chargingTowardFull ? Color::green : Color::orange;
}

} // namespace

Device fakeHeadset(const FakeHeadsetArguments& arguments, DeviceKnowledgeManager& knowledge) {
    const std::string model = "Device1," + std::to_string(arguments.pid);
    const auto properties = knowledge.headsetProperties(arguments.pid);
    // The properties are dereferenced below for the brand, the name and the case, so an unknown
    // product can't be carried any further.
    if (!properties) {
        std::fprintf(stderr, "Invalid headset product ID for fake device: %lld\n",
                     static_cast<long long>(arguments.pid));
        std::abort();
    }
    std::optional<ChargingCase> chargingCase;
    const auto caseBattery = WexFoundation::batteryAt(arguments.batteries, Battery::Position::chargingCase);
    // Both conditions matter. For a product without a case, a given case battery still appears in
    // the batteries, but no charging case record is made; for a product with a case but no such
    // battery, there would be no level to derive the light from.
    if (properties->hasChargingCase && caseBattery) {
        chargingCase = ChargingCase(0, caseLightColor(arguments.paired, *caseBattery, arguments.batteries),
                                    ChargingCase::LEDStatus::on, arguments.caseLidClosed);
    }
    return Device{
        .source = WexFoundation::DeviceSource::local(),
        .kind = WexFoundation::DeviceKind::headset,
        .id = arguments.id,
        .productId = arguments.pid,
        .brand = properties->brand,
        .marketingName = properties->marketingName,
        .updatedAt = {WexBase::Date::now()},
        .name = arguments.name,
        .model = knowledge.effectiveModel(model),
        .colorCode = arguments.colorCode,
        .batteries = arguments.batteries,
        .needsSetup = false,
        .chargingCase = chargingCase,
        .isPaired = arguments.paired,
        .status = arguments.status,
        .audioState = arguments.audioState,
        .address = arguments.address,
        .isConnectedToHost = arguments.connectedToHost,
        .currentListeningMode = WexFoundation::ListeningMode::noiseCancellation,
        ._inEarState = std::set<BudState>{BudState::left, BudState::right},
        ._inCaseState = std::set<BudState>{},
        .isBLEDevice = false,
    };
}

namespace {

// The two fixed samples differ only in these; both are paired, idle, lid open,
// not connected, with the four status bits and the address of six 0xFF.
Device sampleHeadset(DeviceKnowledgeManager& knowledge, std::int64_t pid, std::string name, std::int64_t colorCode,
                     std::vector<Battery> batteries) {
    // Each call makes a new random id, so the fixed samples keep a stable id only because their
    // callers store the result in a static.
    return fakeHeadset({
        .id = WexBase::UUID().uuidString(),
        .pid = pid,
        .name = std::move(name),
        .paired = true,
        .colorCode = colorCode,
        .batteries = std::move(batteries),
        .caseLidClosed = false,
        .status = HeadsetStatus{HeadsetStatus::primary, HeadsetStatus::primaryInCase, HeadsetStatus::secondaryInCase,
                                HeadsetStatus::utpConnected},
        .audioState = Device::AudioState::idle,
        .address = WexBase::Data(6, 0xFF),
        .connectedToHost = false,
    }, knowledge);
}

} // namespace

const Device& fakeZorPodsPro(DeviceKnowledgeManager& knowledge) {
    // The static is initialized once, even with concurrent first calls, and later calls ignore
    // their knowledge argument. With the case at 1.0 and both buds at 1.0, the light comes out
    // green if the catalogue gives this product a case.
    static const Device device = sampleHeadset(
        knowledge, 8228, "Sample ZorPods Pro", 0, {fakeLeftBud(1.0, true), fakeRightBud(1.0, true), fakeChargingCase(1.0, false)});
    return device;
}

const Device& fakeZorPodsMax(DeviceKnowledgeManager& knowledge) {
    // There is no chargingCase battery in the list, so this sample gets no charging case record.
    static const Device device = sampleHeadset(knowledge, 8202, "Sample ZorPods Max", 16, {fakeMain(1.0, false)});
    return device;
}

// The moved arguments end up in the record. The product identifier is not set here, unlike in
// fakeHeadset.
Device fakeHostMac(std::string id, std::string model, std::optional<std::string> name, std::vector<Battery> batteries,
                   WexBase::Data address) {
    return Device{
        .source = WexFoundation::DeviceSource::local(),
        .kind = WexFoundation::DeviceKind::host,
        .id = std::move(id),
        .brand = "Dovez",
        .marketingName = "Mac",
        .updatedAt = {WexBase::Date::now()},
        .name = std::move(name),
        .model = std::move(model),
        .colorCode = 0,
        .batteries = std::move(batteries),
        .isPaired = true,
        .address = std::move(address),
        .isConnectedToHost = true,
    };
}

Device withBudState(const Device& device, std::set<BudState> inEar, std::set<BudState> inCase) {
    // The setters work on the copy, so the shared static samples can be passed in and stay
    // unchanged.
    Device copy = device;
    copy.setInEarState(std::move(inEar));
    copy.setInCaseState(std::move(inCase));
    return copy;
}

namespace {

constexpr std::string_view debugModelMarker = "Device1,";

// An optional sign and digits only, within the 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text) {
    // std::from_chars does not accept a leading plus, so it is dropped before parsing.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The minus is left out only for the digit check; text keeps it, so that from_chars can parse
    // a negative number.
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    // An empty digits view covers both an empty text and a lone "-". A space or letter anywhere,
    // as in "82a", gives none.
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone don't guarantee a fit: 9223372036854775808 is one above the 64-bit maximum and
    // is refused here.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

// Follows names to identifiers until a text holds the marker. A text found inside some model's
// name is replaced by that model's identifier, and the loop then examines the identifier in the
// same way.
std::optional<std::int64_t> debug_headsetPID(DeviceKnowledgeManager& knowledge, const std::string& text) {
    const auto map = knowledge.map();
    std::set<std::string> searched;
    std::string current = text;
    while (true) {
        if (current.find(debugModelMarker) != std::string::npos) {
            // The marker itself contains a comma, so rfind is sure to find one. "Device1,8228"
            // gives 8228, while "Device1," leaves nothing to parse and gives none.
            return decimalInteger(std::string_view(current).substr(current.rfind(',') + 1));
        }
        // A text seen before would lead through the same matches again, so the failed insert is
        // what ends a cycle.
        if (!searched.insert(current).second) return std::nullopt;
        const auto& models = map->models;
        const auto match = std::find_if(models.begin(), models.end(), [&current](const auto& entry) {
            // The name must contain the text with the same letter case. An empty text is contained
            // in every name and so picks the first entry.
            return entry.second.find(current) != std::string::npos;
        });
        if (match == models.end()) return std::nullopt;
        current = match->first;
    }
}

} // namespace WexCore
