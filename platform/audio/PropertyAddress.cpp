#include "platform/audio/PropertyAddress.hpp"

#include "platform/audio/AudioObjectError.hpp"

namespace platform::audio {

std::string fourCharCodeText(FourCharCode code) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = char((code >> shift) & 0xFF);
        text.push_back(byte >= 0x20 && byte < 0x7F ? byte : '?');
    }
    return text;
}

bool PropertyAddress::matches(const PropertyAddress& other) const {
    const auto agree = [](std::uint32_t a, std::uint32_t b, std::uint32_t wildcard) {
        return a == b || a == wildcard || b == wildcard;
    };
    return agree(selector, other.selector, kWildcard) && agree(scope, other.scope, kWildcard) &&
           agree(element, other.element, kWildcardElement);
}

} // namespace platform::audio

namespace platform::audio {

const char* AudioObjectError::name(Code code) {
    switch (code) {
    case Code::badObject: return "badObject";
    case Code::unknownProperty: return "unknownProperty";
    case Code::badSize: return "badSize";
    case Code::unsupported: return "unsupported";
    case Code::timedOut: return "timedOut";
    }
    return "unknown";
}

AudioObjectError::AudioObjectError(Code code, ObjectID object, const PropertyAddress& address)
    : WexBase::Error("audio object " + std::to_string(object) + " ('" + fourCharCodeText(address.selector) + "', '" +
                     fourCharCodeText(address.scope) + "', " + std::to_string(address.element) + "): " + name(code)),
      code_(code), object_(object), address_(address) {}

} // namespace platform::audio
