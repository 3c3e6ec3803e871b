#pragma once

// Switches the helper off through the installer's one road
// (WexloHelperInstallerV2::setHelperEnabled(false)), which stops it and
// removes an enabled registration. What that road leaves (it changes nothing
// for an agent waiting for approval) goes next, on the worker: the user's
// block is lifted and the agent unregistered, and our autostart entry is
// deleted, so nothing is left to start removed files. A failure shows how to
// remove the helper by hand (UNINSTALL_WEXLO_HELPER_ERROR_INSTRUCTIONS); the
// installer's own text is not used.
//
// Applies while the helper runs or is registered (the agent reads enabled
// or requiresApproval, or our autostart entry exists), so no unit or entry
// is left pointing at removed files. isApplicable blocks: call it off the
// main queue.

#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include <memory>
#include <string>

namespace Wexlo {

class RemoveWexloHelperTask final : public UninstallerTask {
public:
    static constexpr const char* kClassName = "RemoveWexloHelperTask";
    static bool isApplicable(const UninstallContext& context);

    explicit RemoveWexloHelperTask(UninstallContext context) : context_(std::move(context)) {}

    std::string className() const override { return kClassName; }
    std::string localizedTitle() const override;
    void perform(Completion completion) override;

    const std::shared_ptr<WexloHelperInstallerV2>& installer() const { return context_.installer; }

private:
    // Removes the registration the installer's road leaves; false when some stays.
    static bool removeLeftovers(const UninstallContext& context);

    UninstallContext context_;
};

} // namespace Wexlo
