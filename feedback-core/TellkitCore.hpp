#pragma once

// Library-wide names of the feedback library.

#include <string>

namespace TellkitCore {

// "<vendor prefix>.TellkitCore": the log subsystem of every logger of the
// library and of the settings application's own diagnosis steps.
const std::string& subsystem();

// "<vendor prefix>.TellkitCore.feedbackFormDidUpdate": posted by the form
// model when its draft changes, with the new draft as the object.
const std::string& feedbackFormDidUpdate();

} // namespace TellkitCore
