#pragma once

// Shared by the session layer's tests: events as short texts, and the
// GSettings set-up every test of this program runs under (the memory
// backend and the fixture schema, in place of the machine's schemas; GIO
// reads them once per process).

#include "platform/session/SessionEvent.hpp"

#include <string>

namespace platform::session::testing {

// "sleep:1", "session:a1l0i0", "lock", "unlock", "saver:1", "display:off", "dnd:1".
std::string describe(const SessionEvent& event);
const char* describe(DisplayPower power);

} // namespace platform::session::testing
