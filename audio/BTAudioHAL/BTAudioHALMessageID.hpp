/*
 * Gives the plug-in's message numbers a typed enum and a table pairing each value with its number
 * and text, so that received integers can be checked before use.
 */
#pragma once

// The audio plug-in's message identifiers, 0 to 17; the text of each is its
// name. Every message this system sends is BTAudioMsgIdPropertyChanged.

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstdint>
#include <string_view>

namespace WexAudio {

// The values count up implicitly from 0, so the order is the number in the message:
// BTAudioMsgIdPropertyChanged stands fourth and is 3, which is what the client sends. Inserting a
// name in the middle would shift all those after it.
enum class BTAudioHALMessageID : std::int64_t {
    BTAudioMsgIdInvalidMin, BTAudioMsgIdPublishEndpoint, BTAudioMsgIdPublish, BTAudioMsgIdPropertyChanged,
    BTAudioMsgIdClose, BTAudioMsgIdStartAudio, BTAudioMsgIdAudioAvailable, BTAudioMsgIdStopAudio,
    BTAudioMsgIdTransportReady, BTAudioMsgIdSelectCodec, BTAudioMsgIdAudioContentType,
    BTAudioMsgIdSelectScoDataSource, BTAudioMsgIdScoRouteReason, BTAudioMsgIdRegister,
    BTAudioMsgIdDeliverySpeedChangeTimerFired, BTAudioMsgIdUllaChangeMode, BTAudioMsgIdUllaModeChanged,
    BTAudioMsgIdInvalidMax,
};

} // namespace WexAudio

// Kept beside the enum because C++ needs a specialisation declared before the first use that would
// instantiate the template for this type.
template <>
struct WexFoundation::EnumTraits<WexAudio::BTAudioHALMessageID> {
    using M = WexAudio::BTAudioHALMessageID;
    static constexpr std::string_view typeName = "BTAudioHALMessageID";
    // The numbers are written out by hand and have to agree with the enumerators above, so a new
    // identifier needs a change in both places. The two Invalid entries are rows like the rest, so
    // 0 and 17 are accepted as identifiers.
    static constexpr EnumCase<M> cases[] = {
        {M::BTAudioMsgIdInvalidMin, 0, "BTAudioMsgIdInvalidMin"},
        {M::BTAudioMsgIdPublishEndpoint, 1, "BTAudioMsgIdPublishEndpoint"},
        {M::BTAudioMsgIdPublish, 2, "BTAudioMsgIdPublish"},
        {M::BTAudioMsgIdPropertyChanged, 3, "BTAudioMsgIdPropertyChanged"},
        {M::BTAudioMsgIdClose, 4, "BTAudioMsgIdClose"},
        {M::BTAudioMsgIdStartAudio, 5, "BTAudioMsgIdStartAudio"},
        {M::BTAudioMsgIdAudioAvailable, 6, "BTAudioMsgIdAudioAvailable"},
        {M::BTAudioMsgIdStopAudio, 7, "BTAudioMsgIdStopAudio"},
        {M::BTAudioMsgIdTransportReady, 8, "BTAudioMsgIdTransportReady"},
        {M::BTAudioMsgIdSelectCodec, 9, "BTAudioMsgIdSelectCodec"},
        {M::BTAudioMsgIdAudioContentType, 10, "BTAudioMsgIdAudioContentType"},
        {M::BTAudioMsgIdSelectScoDataSource, 11, "BTAudioMsgIdSelectScoDataSource"},
        {M::BTAudioMsgIdScoRouteReason, 12, "BTAudioMsgIdScoRouteReason"},
        {M::BTAudioMsgIdRegister, 13, "BTAudioMsgIdRegister"},
        {M::BTAudioMsgIdDeliverySpeedChangeTimerFired, 14, "BTAudioMsgIdDeliverySpeedChangeTimerFired"},
        {M::BTAudioMsgIdUllaChangeMode, 15, "BTAudioMsgIdUllaChangeMode"},
        {M::BTAudioMsgIdUllaModeChanged, 16, "BTAudioMsgIdUllaModeChanged"},
        {M::BTAudioMsgIdInvalidMax, 17, "BTAudioMsgIdInvalidMax"},
    };
};
