#pragma once

// The forms in which device identities may reach a log: an address by its
// last two bytes, a serial number by its last four characters. Names and PIN
// codes never reach a log at all.

#include "WexBase/Data.hpp"

#include <string>
#include <string_view>

namespace WexClassic {

// "…:ee:ff"; "…" for fewer than two bytes.
std::string privateAddress(const WexBase::Data& address);
// "…1234" for texts longer than eight characters, "<redacted>" for shorter
// ones, which four characters would nearly give away.
std::string privateSerialNumber(std::string_view serialNumber);

} // namespace WexClassic
