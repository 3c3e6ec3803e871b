#include "feedback-core/Diagnosis/WellFormedText.hpp"

#include "WexBase/UTF8Validation.hpp"

namespace TellkitCore {

std::string wellFormedUTF8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (static_cast<unsigned char>(text[at]) < 0x80) {
            result += text[at++];
        } else if (const auto length = WexBase::detail::utf8SequenceLength(text, at); length > 0) {
            result.append(text.substr(at, length));
            at += length;
        } else {
            result += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return result;
}

} // namespace TellkitCore
