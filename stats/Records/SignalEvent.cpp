#include "stats/Records/SignalEvent.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::SignalEvent;

template <>
struct WexFoundation::Coding::RecordFields<SignalEvent> {
    using R = SignalEvent;
    static constexpr auto table = fields(field("device", &R::device), field("ts", &R::ts),
                                         field("signal", &R::signal), field("value", &R::value),
                                         field("stringValue", &R::stringValue));
};

namespace WexStats {

void SignalEvent::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

SignalEvent SignalEvent::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<SignalEvent>(decoder);
}

} // namespace WexStats

std::size_t std::hash<SignalEvent>::operator()(const SignalEvent& event) const noexcept {
    return WexFoundation::Coding::hashFields(event);
}
