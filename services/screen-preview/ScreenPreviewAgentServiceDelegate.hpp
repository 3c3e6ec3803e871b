#pragma once

// Accepts the service's one client connection and ends the process when it
// goes (WexFoundation::InstanceServiceDelegate), logging through WexUI's
// screenPreviewAgent() disk log with the prefix "ServiceDelegate".

#include "WexFoundation/XPC/InstanceServiceDelegate.hpp"

#include <functional>

namespace ScreenPreview {

class ScreenPreviewAgentServiceDelegate final : public WexFoundation::InstanceServiceDelegate {
public:
    explicit ScreenPreviewAgentServiceDelegate(std::function<void(int)> exit);
};

} // namespace ScreenPreview
