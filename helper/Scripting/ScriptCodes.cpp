/*
 * Turns the device model's enumerators into the codes that scripts carry, and codes into text for
 * people. The scriptCode overloads are told apart by their argument's type, so a caller passes the
 * enumerator and gets the code of the right group. scriptCodeText and scriptCodeName start from a
 * bare code instead, which no longer says what group it came from, so they serve codes of all
 * groups alike. Nothing here keeps state.
 */
#include "helper/Scripting/ScriptCodes.hpp"

#include <utility>

namespace WexloHelper {

using namespace WexFoundation;
namespace C = ScriptCodes;

ScriptCode scriptCode(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::headset: return C::kindHeadset;
    case DeviceKind::mobile: return C::kindMobile;
    case DeviceKind::accessory: return C::kindAccessory;
    case DeviceKind::host: return C::kindHost;
    case DeviceKind::mac: return C::kindMac;
    }
    // Reached only by a value outside the enumerators above, such as one cast from an integer. The
    // switch has no default, so a compiler that warns about unhandled enumerators can point at a
    // kind added later.
    return C::kindHeadset;
}

ScriptCode scriptCode(Distance distance) {
    switch (distance) {
    case Distance::unknown: return C::distanceUnknown;
    case Distance::immediate: return C::distanceImmediate;
    case Distance::near: return C::distanceNear;
    case Distance::far: return C::distanceFar;
    }
    // The fallback is the same code as a true unknown, so a script cannot tell the two apart.
    return C::distanceUnknown;
}

ScriptCode scriptCode(Device::AudioState state) {
    switch (state) {
    case Device::AudioState::idle: return C::audioIdle;
    case Device::AudioState::listening: return C::audioListening;
    case Device::AudioState::call: return C::audioCall;
    case Device::AudioState::micInUse: return C::audioMicInUse;
    }
    return C::audioIdle;
}

// No case yields positionCombinedBuds: that code has a name in the table below but is not made
// from this enum.
ScriptCode scriptCode(Battery::Position position) {
    switch (position) {
    case Battery::Position::main: return C::positionMain;
    case Battery::Position::chargingCase: return C::positionChargingCase;
    case Battery::Position::leftBud: return C::positionLeftBud;
    case Battery::Position::rightBud: return C::positionRightBud;
    }
    return C::positionMain;
}

ScriptCode scriptCode(Battery::ChargeState state) {
    switch (state) {
    case Battery::ChargeState::discharging: return C::chargeDischarging;
    case Battery::ChargeState::charging: return C::chargeCharging;
    case Battery::ChargeState::powerAdapter: return C::chargePowerAdapter;
    case Battery::ChargeState::smartChargingEngaged: return C::chargeSmartChargingEngaged;
    }
    // A value outside the enum reads as discharging, so it is not reported as being on power.
    return C::chargeDischarging;
}

ScriptCode scriptCode(ListeningMode mode) {
    switch (mode) {
    case ListeningMode::normal: return C::listeningNormal;
    case ListeningMode::noiseCancellation: return C::listeningNoiseCancellation;
    case ListeningMode::transparency: return C::listeningTransparency;
    case ListeningMode::adaptive: return C::listeningAdaptive;
    }
    return C::listeningNormal;
}

ScriptCode scriptCode(SpatialAudioMode mode) {
    switch (mode) {
    case SpatialAudioMode::off: return C::spatialOff;
    case SpatialAudioMode::fixed: return C::spatialFixed;
    case SpatialAudioMode::headTracked: return C::spatialHeadTracked;
    }
    return C::spatialOff;
}

// With the first letter in the high byte, 0x73616f66 gives "saof", the code of spatialOff.
std::string scriptCodeText(ScriptCode code) { return platform::audio::fourCharCodeText(code); }

std::optional<std::string_view> scriptCodeName(ScriptCode code) {
    // The names are literals in static storage, so the returned view stays valid after the call.
    // Codes for sources, alerts and outcomes are listed too, although no overload above makes
    // them. A code added to the header needs its own entry here, or it has no name.
    static constexpr std::pair<ScriptCode, std::string_view> names[] = {
        {C::kindHeadset, "headset"}, {C::kindMobile, "mobile"}, {C::kindAccessory, "accessory"}, {C::kindHost, "host"},
        {C::kindMac, "mac"}, {C::distanceUnknown, "unknown"}, {C::distanceImmediate, "immediate"},
        {C::distanceNear, "near"}, {C::distanceFar, "far"}, {C::sourceLocal, "local"},
        {C::sourceNearbyHost, "nearby host"}, {C::sourceCloud, "cloud"}, {C::audioIdle, "idle"},
        {C::audioListening, "listening"}, {C::audioCall, "call"}, {C::audioMicInUse, "mic in use"},
        {C::positionMain, "main"}, {C::positionCombinedBuds, "combined buds"}, {C::positionLeftBud, "left bud"},
        {C::positionRightBud, "right bud"}, {C::positionChargingCase, "charging case"},
        {C::chargeDischarging, "discharging"}, {C::chargeCharging, "charging"}, {C::chargePowerAdapter, "power adapter"},
        {C::chargeSmartChargingEngaged, "smart charging engaged"}, {C::listeningNormal, "normal"},
        {C::listeningNoiseCancellation, "noise cancellation"}, {C::listeningTransparency, "transparency"},
        {C::listeningAdaptive, "adaptive"}, {C::spatialOff, "off"}, {C::spatialFixed, "fixed"},
        {C::spatialHeadTracked, "head tracked"}, {C::alertLowBattery, "low battery"}, {C::alertCharged, "charged"},
        {C::outcomeApplied, "applied"}, {C::outcomeRejected, "rejected"}, {C::outcomeFailed, "failed"},
        {C::outcomeCancelled, "cancelled"},
    };
    // The codes in the table are distinct, so the order of the entries does not change the answer.
    // The class codes, such as device, are not listed and end at nullopt.
    for (const auto& [known, name] : names)
        if (known == code) return name;
    return std::nullopt;
}

} // namespace WexloHelper
