#pragma once

// Text from outside (journal fields, firmware strings) made fit for the
// stored forms: every malformed UTF-8 sequence becomes U+FFFD (the
// foundation's repair, taking text).

#include <string>
#include <string_view>

namespace TellkitCore {

std::string wellFormedUTF8(std::string_view text);

} // namespace TellkitCore
