/*
 * Accepts or refuses a field's whole text by comparing its length with a limit.
 */
#include "Wexlo/Settings/Devices/Qt/MaxLengthFormatter.hpp"

namespace Wexlo {

QValidator::State MaxLengthFormatter::validate(QString& input, int& position) const {
    (void)position;
    return static_cast<std::int64_t>(input.size()) <= maxLength_ ? Acceptable : Invalid;
}

} // namespace Wexlo
