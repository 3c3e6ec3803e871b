#pragma once

// The music-library permission (optional), over the media launcher's music
// library: its authorization mapped onto PermissionStatus. Linux has no
// music service with a permission (UnavailableMusicLibrary answers
// restricted, as the launcher reports), and no settings page for one: the
// row shows no settings button. Reads and requests run on a worker queue;
// completions on the main queue.

#include "Wexlo/Permissions/Permission.hpp"

#include "now-playing/launcher/MusicLibrary.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>

namespace Wexlo {

class MusicLibraryPermission final : public Permission, public std::enable_shared_from_this<MusicLibraryPermission> {
public:
    explicit MusicLibraryPermission(std::shared_ptr<WexNowPlaying::MusicLibrary> library);

    std::string id() const override { return "MusicLibraryPermission"; }
    std::string localizedName() const override;
    std::string localizedDescription() const override;
    PermissionRequirement requirement() const override { return requirement_; }
    void setRequirement(PermissionRequirement requirement) { requirement_ = std::move(requirement); }
    std::optional<platform::workspace::SettingsTarget> systemSettingsTarget() const override { return std::nullopt; }

    void fetchStatus(Completion completion) override;
    void request(Completion completion) override;

    // notDetermined, denied, restricted, authorized; any other value undetermined.
    static PermissionStatus status(WexNowPlaying::MusicAuthorizationStatus authorization);

private:
    std::shared_ptr<WexNowPlaying::MusicLibrary> library_;
    PermissionRequirement requirement_ = PermissionRequirement::optional();
    platform::dispatch::DispatchQueue worker_;
};

} // namespace Wexlo
