/*
 * Gives senders and receivers the same function-local statics, a control name and its subject,
 * each built thread-safely on first use.
 */
#include "WexUI/Shell/SettingsControlID.hpp"

namespace WexUI {

const SettingsControlID& SettingsControlID::hostSwapTransportToggle() {
    static const SettingsControlID id{"hostSwapTransportToggle"};
    return id;
}

const WexFoundation::Subject<SettingsControlID>& SettingsControlID::subject() {
    static const WexFoundation::Subject<SettingsControlID> subject;
    return subject;
}

} // namespace WexUI
