#pragma once

// The local-network permission (optional). Linux guards the local network
// per application nowhere (no desktop asks, no sandbox of ours stands in the
// way), so by default both operations answer `authorized` at once, without
// a probe. A build for a desktop that does guard it turns `guarded` on and
// gets the behaviour of a system that cannot be asked: request() runs the
// probe off the main queue and, from then on, the status is the explanation
// (`custom`, with the settings button); before any request, `undetermined`.

#include "Wexlo/Permissions/LocalNetworkAccess.hpp"
#include "Wexlo/Permissions/Permission.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>

namespace Wexlo {

class LocalNetworkPermission final : public Permission, public std::enable_shared_from_this<LocalNetworkPermission> {
public:
    struct Options {
        bool guarded = false;
        LocalNetworkAccess::System system{};
    };

    LocalNetworkPermission() : LocalNetworkPermission(Options{}) {}
    explicit LocalNetworkPermission(Options options);

    std::string id() const override { return "LocalNetworkPermission"; }
    std::string localizedName() const override;
    std::string localizedDescription() const override;
    PermissionRequirement requirement() const override { return requirement_; }
    void setRequirement(PermissionRequirement requirement) { requirement_ = std::move(requirement); }

    void fetchStatus(Completion completion) override;
    void request(Completion completion) override;

    // request() has run on this object (main queue).
    bool requested() const { return requested_; }

private:
    PermissionStatus currentStatus() const;

    Options options_;
    PermissionRequirement requirement_ = PermissionRequirement::optional();
    bool requested_ = false;
    platform::dispatch::DispatchQueue probes_;
};

} // namespace Wexlo
