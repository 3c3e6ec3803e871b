/*
 * Hands the base delegate its prefixed log and the exit callback; the connection handling itself
 * is inherited.
 */
#include "services/screen-preview/ScreenPreviewAgentServiceDelegate.hpp"

#include "WexUI/WexUILog.hpp"

namespace ScreenPreview {

ScreenPreviewAgentServiceDelegate::ScreenPreviewAgentServiceDelegate(std::function<void(int)> exit)
    : InstanceServiceDelegate(WexUI::WexUILog::screenPreviewAgent().prefixed("ServiceDelegate"), std::move(exit)) {}

} // namespace ScreenPreview
