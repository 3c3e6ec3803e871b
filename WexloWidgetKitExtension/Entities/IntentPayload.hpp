#pragma once

// Records crossing an intent boundary travel as Base64 text (standard
// alphabet, padded, no line breaks) of their binary property list. The text
// is outside input: decode() accepts only canonical Base64 of at most
// kMaximumTextSize characters and only the expected record.
//
//   auto text = IntentPayload::encode(command);                   // none when encoding fails
//   auto back = IntentPayload::decode<NowPlayingCommand>(*text);   // throws IntentPayloadError

#include "WexFoundation/XPC/PropertyListCoders.hpp"

#include "WexBase/Error.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace WexloWidgetKitExtension {

class IntentPayloadError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

struct IntentPayload {
    static constexpr std::size_t kMaximumTextSize = 64 * 1024;
    static constexpr const char* kMissing = "Missing encoded string value";
    static constexpr const char* kNotBase64 = "Failed to decode base64 string";

    // The record's text; throws what the encoder throws.
    template <class T>
    static std::string encode(const T& record) {
        return base64(WexFoundation::PropertyListEncoder::xpc().encode(record));
    }

    // Throws IntentPayloadError (kMissing, kNotBase64) or the decoder's error.
    template <class T>
    static T decode(const std::optional<std::string>& text) {
        if (!text) throw IntentPayloadError(kMissing);
        return WexFoundation::PropertyListDecoder::xpc().decode<T>(bytes(*text));
    }

    static std::string base64(const WexBase::Data& bytes);
    // The bytes of canonical Base64 text; throws IntentPayloadError(kNotBase64).
    static WexBase::Data bytes(std::string_view text);
};

} // namespace WexloWidgetKitExtension
