#include "platform/inputtap/EvdevDecoder.hpp"

#include <array>
#include <utility>

namespace platform::inputtap {

namespace {

// FNV-1a over the identifying bytes.
struct Fnv {
    std::uint64_t value = 0xcbf29ce484222325ull;
    void add(std::uint8_t byte) { value = (value ^ byte) * 0x100000001b3ull; }
    void add16(std::uint16_t word) {
        add(static_cast<std::uint8_t>(word));
        add(static_cast<std::uint8_t>(word >> 8));
    }
};

} // namespace

std::optional<std::uint32_t> EvdevDecoder::auxKeyType(std::uint16_t keyCode) {
    switch (keyCode) {
    case KEY_VOLUMEUP: return 0;
    case KEY_VOLUMEDOWN: return 1;
    case KEY_BRIGHTNESSUP: return 2;
    case KEY_BRIGHTNESSDOWN: return 3;
    case KEY_MUTE: return 7;
    default: return std::nullopt;
    }
}

std::optional<TapEvent> EvdevDecoder::decode(const input_event& record, std::uint64_t modifierFlags,
                                             std::uint64_t senderID) {
    if (record.type != EV_KEY || record.value < 0 || record.value > 2) return std::nullopt;
    const auto type = auxKeyType(record.code);
    if (!type) return std::nullopt;
    const std::uint32_t state = record.value == 0 ? kAuxKeyUp : kAuxKeyDown;
    return TapEvent{.type = TapEventType::systemDefined,
                    .subtype = kAuxControlButtonsSubtype,
                    .data1 = auxControlData(*type, state, record.value == 2),
                    .flags = modifierFlags,
                    .senderID = senderID};
}

bool EvdevDecoder::isKeySet(std::span<const std::uint8_t> keyBits, unsigned key) {
    return key / 8 < keyBits.size() && (keyBits[key / 8] >> (key % 8) & 1u) != 0;
}

std::uint64_t EvdevDecoder::modifierFlags(std::span<const std::uint8_t> keyBits) {
    static constexpr std::array<std::pair<std::pair<unsigned, unsigned>, std::uint64_t>, 4> modifiers{{
        {{KEY_LEFTSHIFT, KEY_RIGHTSHIFT}, kShiftFlag},
        {{KEY_LEFTCTRL, KEY_RIGHTCTRL}, kControlFlag},
        {{KEY_LEFTALT, KEY_RIGHTALT}, kAlternateFlag},
        {{KEY_LEFTMETA, KEY_RIGHTMETA}, kCommandFlag},
    }};
    std::uint64_t flags = 0;
    for (const auto& [keys, flag] : modifiers) {
        if (isKeySet(keyBits, keys.first) || isKeySet(keyBits, keys.second)) flags |= flag;
    }
    return flags;
}

std::uint64_t EvdevDecoder::senderIdentifier(const input_id& id, std::string_view phys) {
    if (id.bustype == 0 && id.vendor == 0 && id.product == 0 && phys.empty()) return 0;
    Fnv hash;
    hash.add16(id.bustype);
    hash.add16(id.vendor);
    hash.add16(id.product);
    for (const char c : phys) hash.add(static_cast<std::uint8_t>(c));
    // 0 stays reserved for "unknown".
    return hash.value == 0 ? 1 : hash.value;
}

} // namespace platform::inputtap
