#pragma once

namespace Wexlo {

// Registers the library's compiled-in QML (qrc:/WexloApp/...); once per
// process, whichever view asks first.
void initAppUiResources();

} // namespace Wexlo
