#pragma once

// The workspace of a freedesktop desktop.
//
// GUARANTEES
// - Applications are the desktop entries under "applications" of the data
//   directories, $XDG_DATA_HOME first, then $XDG_DATA_DIRS (the first entry
//   of an identifier wins, also when it is Hidden and so hides the others);
//   an entry counts when its Type is Application, it is not Hidden and it
//   has a Name (localized for the user's languages) in UTF-8.
// - An application runs when a media player on the bus gives its
//   identifier as DesktopEntry, else when a process runs its program (read
//   from /proc/<pid>/exe).
// - It has terminated when its player's bus name loses its owner.
// - openApplication() finds the entry again by identifier and starts it
//   through GIO, on a worker; never the caller's thread.

#include "platform/workspace/Workspace.hpp"

#include <memory>
#include <optional>

namespace platform::mediaremote {
class MediaRemote;
}
namespace platform::dispatch {
class NotificationCenter;
}

namespace platform::workspace {

class DesktopWorkspace final : public Workspace {
public:
    struct Options {
        // Folders holding "applications", highest precedence first; from the
        // XDG variables when empty.
        std::vector<std::filesystem::path> dataDirectories{};
        // The players on the bus, for what runs and what ends; without it
        // only processes are looked at, and no termination is heard.
        std::shared_ptr<platform::mediaremote::MediaRemote> mediaRemote{};
        // Where mediaRemote posts; the process's default centre when null.
        platform::dispatch::NotificationCenter* center = nullptr;
        std::filesystem::path processRoot = "/proc";
        // Runs the launches, link openings and file reveals (at most two at
        // once); a queue of its own when unset. A runtime passes one of its
        // ProcessThreads, so that its stop ends them.
        std::optional<platform::dispatch::DispatchQueue> worker{};
        // Told on the worker when no handler opened a link openURL accepted,
        // with the link and the reason, so that the user hears of it.
        std::function<void(const std::string& url, const std::string& failure)> openFailed{};
    };

    explicit DesktopWorkspace(Options options);
    DesktopWorkspace();
    ~DesktopWorkspace() override;

    std::vector<Application> applications() const override;
    std::optional<Application> applicationForIdentifier(std::string_view identifier) const override;
    std::vector<RunningApplication> runningApplications(std::string_view identifier) const override;
    void openApplication(std::string_view identifier, platform::dispatch::DispatchQueue queue,
                         std::function<void(std::optional<std::string> failure)> completion) override;
    WexBase::Cancellable observeTerminations(platform::dispatch::DispatchQueue queue,
                                             std::function<void(const std::string& identifier)> terminated) override;
    bool openURL(std::string_view url) override;
    void revealFile(const std::string& path) override;

    // The data directories in force for the environment: $XDG_DATA_HOME (else
    // ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share and /usr/share).
    static std::vector<std::filesystem::path> environmentDataDirectories();

private:
    Options options_;
    platform::dispatch::DispatchQueue worker_;
    platform::dispatch::DispatchQueue answers_{"WorkspacePlayers"};
};

} // namespace platform::workspace
