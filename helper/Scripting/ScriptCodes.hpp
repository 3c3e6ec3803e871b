#pragma once

// The four-character codes of the helper's scripting dictionary: its classes
// and every enumerator a script sees or passes. Each is made once from its
// text, first letter most significant ('lmnc': 'l' is the high byte).
// Enumerators travel to scripts as these codes (D-Bus type "u").

#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/DeviceKind.hpp"
#include "WexFoundation/Device/Distance.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Device/SpatialAudioMode.hpp"

#include "platform/audio/PropertyAddress.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace WexloHelper {

using ScriptCode = platform::audio::FourCharCode;

namespace ScriptCodes {
using platform::audio::fourCharCode;

// Classes.
inline constexpr ScriptCode application = fourCharCode("capp");
inline constexpr ScriptCode device = fourCharCode("WXdv");
inline constexpr ScriptCode battery = fourCharCode("WXbt");
inline constexpr ScriptCode batteryAlert = fourCharCode("WXba");
// Device kinds.
inline constexpr ScriptCode kindHeadset = fourCharCode("dkhs");
inline constexpr ScriptCode kindMobile = fourCharCode("dkmb");
inline constexpr ScriptCode kindAccessory = fourCharCode("dkac");
inline constexpr ScriptCode kindHost = fourCharCode("dkho");
inline constexpr ScriptCode kindMac = fourCharCode("dkmc");
// Distances.
inline constexpr ScriptCode distanceUnknown = fourCharCode("dukn");
inline constexpr ScriptCode distanceImmediate = fourCharCode("dimd");
inline constexpr ScriptCode distanceNear = fourCharCode("dner");
inline constexpr ScriptCode distanceFar = fourCharCode("dfar");
// Device sources.
inline constexpr ScriptCode sourceLocal = fourCharCode("srlo");
inline constexpr ScriptCode sourceNearbyHost = fourCharCode("srnh");
inline constexpr ScriptCode sourceCloud = fourCharCode("srcl");
// Audio states.
inline constexpr ScriptCode audioIdle = fourCharCode("asid");
inline constexpr ScriptCode audioListening = fourCharCode("asli");
inline constexpr ScriptCode audioCall = fourCharCode("asca");
inline constexpr ScriptCode audioMicInUse = fourCharCode("asmc");
// Battery positions; combined buds reads as the left bud.
inline constexpr ScriptCode positionMain = fourCharCode("bpma");
inline constexpr ScriptCode positionCombinedBuds = fourCharCode("bpcb");
inline constexpr ScriptCode positionLeftBud = fourCharCode("bplb");
inline constexpr ScriptCode positionRightBud = fourCharCode("bprb");
inline constexpr ScriptCode positionChargingCase = fourCharCode("bpcc");
// Charge states.
inline constexpr ScriptCode chargeDischarging = fourCharCode("bsds");
inline constexpr ScriptCode chargeCharging = fourCharCode("bsch");
inline constexpr ScriptCode chargePowerAdapter = fourCharCode("bsac");
inline constexpr ScriptCode chargeSmartChargingEngaged = fourCharCode("bssc");
// Listening modes.
inline constexpr ScriptCode listeningNormal = fourCharCode("lmno");
inline constexpr ScriptCode listeningNoiseCancellation = fourCharCode("lmnc");
inline constexpr ScriptCode listeningTransparency = fourCharCode("lmtr");
inline constexpr ScriptCode listeningAdaptive = fourCharCode("lmad");
// Spatial audio modes.
inline constexpr ScriptCode spatialOff = fourCharCode("saof");
inline constexpr ScriptCode spatialFixed = fourCharCode("safx");
inline constexpr ScriptCode spatialHeadTracked = fourCharCode("saht");
// Battery alert kinds.
inline constexpr ScriptCode alertLowBattery = fourCharCode("aklo");
inline constexpr ScriptCode alertCharged = fourCharCode("akch");
// Operation outcomes.
inline constexpr ScriptCode outcomeApplied = fourCharCode("opap");
inline constexpr ScriptCode outcomeRejected = fourCharCode("oprj");
inline constexpr ScriptCode outcomeFailed = fourCharCode("opfl");
inline constexpr ScriptCode outcomeCancelled = fourCharCode("opcn");
} // namespace ScriptCodes

// Enumerator → code.
ScriptCode scriptCode(WexFoundation::DeviceKind kind);
ScriptCode scriptCode(WexFoundation::Distance distance);
ScriptCode scriptCode(WexFoundation::Device::AudioState state);
ScriptCode scriptCode(WexFoundation::Battery::Position position);
ScriptCode scriptCode(WexFoundation::Battery::ChargeState state);
ScriptCode scriptCode(WexFoundation::ListeningMode mode);
ScriptCode scriptCode(WexFoundation::SpatialAudioMode mode);

// The code's four letters ("lmtr").
std::string scriptCodeText(ScriptCode code);
// What the code stands for ("transparency", "left bud"), for people; none
// for a code of no enumerator.
std::optional<std::string_view> scriptCodeName(ScriptCode code);

} // namespace WexloHelper
