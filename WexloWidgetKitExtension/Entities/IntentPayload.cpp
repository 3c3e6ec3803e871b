#include "WexloWidgetKitExtension/Entities/IntentPayload.hpp"

#include <algorithm>

namespace WexloWidgetKitExtension {

std::string IntentPayload::base64(const WexBase::Data& bytes) { return WexBase::base64Encoded(bytes); }

WexBase::Data IntentPayload::bytes(std::string_view text) {
    // The shared decoder skips white space and accepts missing padding; here
    // only the form encode() writes passes, and nothing large.
    const auto alphabet = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '='; };
    if (text.size() > kMaximumTextSize || text.size() % 4 != 0 || !std::all_of(text.begin(), text.end(), alphabet)) {
        throw IntentPayloadError(kNotBase64);
    }
    auto decoded = WexBase::base64Decoded(text);
    if (!decoded || WexBase::base64Encoded(*decoded) != text) throw IntentPayloadError(kNotBase64);
    return std::move(*decoded);
}

} // namespace WexloWidgetKitExtension
