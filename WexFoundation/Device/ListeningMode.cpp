#include "WexFoundation/Device/ListeningMode.hpp"

namespace WexFoundation {

std::string_view description(ListeningMode mode) {
    switch (mode) {
    case ListeningMode::normal: return "Normal";
    case ListeningMode::noiseCancellation: return "ANC";
    case ListeningMode::transparency: return "Transparency";
    case ListeningMode::adaptive: return "Adaptive";
    }
    return "Normal";
}

ListeningMode listeningMode(AAPListeningMode aapMode) {
    const auto raw = static_cast<std::int64_t>(aapMode) - 1;
    return fromRawValue<ListeningMode>(raw).value_or(ListeningMode::normal);
}

} // namespace WexFoundation
