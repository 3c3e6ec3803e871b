#pragma once

// Asks the widget host to reload every timeline (a one-way message), when
// it runs: nothing is started for it. Until the shell's services take this
// over it is what clearing the widget caches and the master switch do.

#include "platform/xpc/Transport.hpp"

namespace Wexlo {

// True when the widget host owned its name and was sent the message.
// Blocks for the name look-up; never call it on the transport's thread.
bool reloadAllWidgetTimelines(platform::xpc::Transport& transport);

} // namespace Wexlo
