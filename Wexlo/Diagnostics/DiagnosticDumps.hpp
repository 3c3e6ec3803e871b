#pragma once

// When the settings application's three dump steps run.

#include "feedback-core/Feedback.hpp"

namespace Wexlo {

// The dumps go with a report whose reason requires the application's logs.
bool requiresApplicationLogs(const TellkitCore::Feedback& feedback);

} // namespace Wexlo
