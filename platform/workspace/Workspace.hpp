#pragma once

// The desktop's applications: what is installed (desktop entries), what
// runs, starting one, and hearing when one ends.
//
// An application's identifier is its desktop-file id without ".desktop"
// ("org.gnome.Rhythmbox3"): the name MPRIS players give as DesktopEntry. An
// identifier outside ^[A-Za-z0-9_][A-Za-z0-9._-]{0,254}$ names no
// application; it is never taken as a path.
//
//   DesktopWorkspace workspace({.mediaRemote = remote});
//   if (auto app = workspace.applicationForIdentifier("org.example.Player")) show(app->name);
//   workspace.openApplication("org.example.Player", mainQueue, [](auto error) { ... });

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::workspace {

struct Application {
    std::string identifier{};
    // The localized Name of the entry.
    std::string name{};
    std::filesystem::path desktopFile{};
    // The program the entry starts, when it can be found.
    std::optional<std::filesystem::path> executable{};
    friend bool operator==(const Application&, const Application&) = default;
};

struct RunningApplication {
    std::string identifier{};
    pid_t processIdentifier = 0;
    bool isTerminated = false;
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // Every application, by identifier (the first entry of an identifier wins).
    virtual std::vector<Application> applications() const = 0;
    // The application with this identifier, if there is one.
    virtual std::optional<Application> applicationForIdentifier(std::string_view identifier) const = 0;
    // The running processes of the application (none when it does not run).
    virtual std::vector<RunningApplication> runningApplications(std::string_view identifier) const = 0;
    // Starts the application, found again by identifier; the completion runs
    // on `queue` with the failure's text, or none once it has started.
    virtual void openApplication(std::string_view identifier, platform::dispatch::DispatchQueue queue,
                                 std::function<void(std::optional<std::string> failure)> completion) = 0;
    // Calls `terminated` on `queue` with the identifier of each application
    // that ends, for as long as the token lives.
    virtual WexBase::Cancellable observeTerminations(platform::dispatch::DispatchQueue queue,
                                                     std::function<void(const std::string& identifier)> terminated) = 0;
    // Opens an https: or file: URL with the desktop's default handler (see
    // OpenURL.hpp); false, and nothing opened, for any other URL.
    virtual bool openURL(std::string_view url) = 0;
    // Shows the file selected in the file manager, else opens its folder
    // (see RevealFile.hpp). A missing file is handed over as it is.
    virtual void revealFile(const std::string& path) = 0;
};

// Whether `identifier` can name an application (the pattern above).
bool isApplicationIdentifier(std::string_view identifier);

} // namespace platform::workspace
