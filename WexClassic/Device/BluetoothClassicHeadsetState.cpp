#include "WexClassic/Device/BluetoothClassicHeadsetState.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

#include <fmt/format.h>

namespace WexFoundation {

template <>
struct Coding::RecordFields<WexClassic::BluetoothClassicHeadsetState> {
    using R = WexClassic::BluetoothClassicHeadsetState;
    static constexpr auto table = fields(
        field("smartRoutingMode", &R::smartRoutingMode),
        field("listeningMode", &R::listeningMode),
        field("listeningModeConfigs", &R::listeningModeConfigs),
        field("inEarDetectEnabled", &R::inEarDetectEnabled),
        field("streamState", &R::streamState),
        field("isBudStateReliable", &R::isBudStateReliable),
        field("inEarState", &R::inEarState),
        field("inCaseState", &R::inCaseState),
        field("primarySide", &R::primarySide),
        field("clickHoldModeLeft", &R::clickHoldModeLeft),
        field("clickHoldModeRight", &R::clickHoldModeRight));
};

} // namespace WexFoundation

namespace WexClassic {

using WexFoundation::BudState;
using WexFoundation::ListeningMode;

std::string_view description(BluetoothClassicSmartRoutingMode mode) {
    switch (mode) {
    case BluetoothClassicSmartRoutingMode::enabled: return "On";
    case BluetoothClassicSmartRoutingMode::disabled: return "Off";
    case BluetoothClassicSmartRoutingMode::unknown: break;
    }
    return "—";
}

std::string_view description(BluetoothClassicHeadsetState::StreamState state) {
    return state == BluetoothClassicHeadsetState::StreamState::streaming ? "Streaming" : "Idle";
}

namespace {

// The headset's in-ear codes: 0 in an ear, 2 in the case, 3 unknown.
constexpr std::uint8_t inEar = 0;
constexpr std::uint8_t inCase = 2;
constexpr std::uint8_t unknownPlacement = BluetoothClassicDeviceData::placementUnknown;
// The headset's primary-bud codes (AAPBudSide).
constexpr std::uint8_t leftBud = 1;
constexpr std::uint8_t rightBud = 2;

// Left before right, each at most once.
std::vector<BudState> buds(bool left, bool right) {
    std::vector<BudState> list;
    if (left) list.push_back(BudState::left);
    if (right) list.push_back(BudState::right);
    return list;
}

std::string budsDescription(const std::vector<BudState>& list) {
    std::vector<std::string_view> letters;
    for (const auto bud : list) letters.push_back(bud == BudState::left ? "L" : "R");
    return fmt::format("{}", fmt::join(letters, ","));
}

} // namespace

BluetoothClassicHeadsetState BluetoothClassicHeadsetState::fromData(const BluetoothClassicDeviceData& data) {
    const auto leftCode = data.primaryBud == leftBud ? data.primaryInEarState : data.secondaryInEarState;
    const auto rightCode = data.primaryBud == rightBud ? data.primaryInEarState : data.secondaryInEarState;

    BluetoothClassicHeadsetState state;
    state.smartRoutingMode = data.smartRoutingMode == 1   ? BluetoothClassicSmartRoutingMode::enabled
                             : data.smartRoutingMode == 2 ? BluetoothClassicSmartRoutingMode::disabled
                                                          : BluetoothClassicSmartRoutingMode::unknown;
    switch (data.listeningMode) {
    case 2: state.listeningMode = ListeningMode::noiseCancellation; break;
    case 3: state.listeningMode = ListeningMode::transparency; break;
    case 4: state.listeningMode = ListeningMode::adaptive; break;
    default: state.listeningMode = ListeningMode::normal; break;
    }
    state.listeningModeConfigs = ListeningModeConfig::fromAAPConfigs(data.listeningModeConfigs);
    state.inEarDetectEnabled = data.inEarDetect;
    state.streamState = data.streamingState == 1 || data.streamingState == 2 ? StreamState::streaming : StreamState::idle;
    state.isBudStateReliable = data.connectionState == 2 && data.primaryBud != 0 &&
                               !(leftCode == unknownPlacement && rightCode == unknownPlacement);
    state.inEarState = buds(leftCode == inEar, rightCode == inEar);
    state.inCaseState = buds(leftCode == inCase, rightCode == inCase);
    state.primarySide = data.primaryBud == leftBud ? BudState::left : BudState::right;
    state.clickHoldModeLeft = data.clickHoldModeLeft;
    state.clickHoldModeRight = data.clickHoldModeRight;
    return state;
}

std::string BluetoothClassicHeadsetState::inEarDescription() const { return budsDescription(inEarState); }

std::string BluetoothClassicHeadsetState::inCaseDescription() const { return budsDescription(inCaseState); }

std::string BluetoothClassicHeadsetState::description() const {
    return fmt::format("SR: {} LM: {} P: {} S: {} iE: ({}) iC: ({}) ", WexClassic::description(smartRoutingMode),
                       WexFoundation::description(listeningMode), primarySide == BudState::left ? "L" : "R",
                       WexClassic::description(streamState), inEarDescription(), inCaseDescription());
}

void BluetoothClassicHeadsetState::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

BluetoothClassicHeadsetState BluetoothClassicHeadsetState::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<BluetoothClassicHeadsetState>(decoder);
}

} // namespace WexClassic

std::size_t std::hash<WexClassic::BluetoothClassicHeadsetState>::operator()(
    const WexClassic::BluetoothClassicHeadsetState& state) const noexcept {
    return WexFoundation::Coding::hashFields(state);
}
