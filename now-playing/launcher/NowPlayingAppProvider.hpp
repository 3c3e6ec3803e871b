#pragma once

// The media applications of this computer, for the now-playing launcher.
//
// GUARANTEES
// - knownApps: every media application recorded so far (folder scans,
//   registered now-playing applications, lookups), sorted by name as a file
//   browser sorts (case ignored, numbers by value). suggestedApps: the last
//   folder scan's applications used within 90 calendar days, newest first.
// - Both are kept in the app-group defaults, "NowPlayingKnownApps" (a map
//   from identifier to record) and "NowPlayingAdHocBundleIdentifiers" (the
//   identifiers the scan accepts whatever their categories). Entries are read
//   one by one: an entry that does not read stays out of the lists and is
//   never rewritten, so it survives. Every write is the store's locked
//   modify of the entries that changed, so other processes' entries survive.
// - make() reads the stored lists, checks the known applications against
//   the disk and starts one folder scan on the task pool; isLoading is true
//   until its results are applied on the main queue.
// - A media application is a desktop entry directly in an applications
//   folder ($XDG_DATA_HOME, then $XDG_DATA_DIRS) whose Categories hold
//   "Player" or "Music", or whose identifier is built in or ad hoc. An
//   identifier found in two folders is the first folder's entry.
// - launch() starts only what the record's identifier names in the
//   workspace now; the record's file is never started. An unknown
//   identifier or a failed start is an error, never a silent success.
// - Operations are meant for the main queue (the launcher and the center
//   call them there); state is locked, so other threads are safe too.
//   Receivers of the published values must not call back into the provider
//   synchronously.
//
//   auto provider = NowPlayingAppProvider::make({});
//   auto token = provider->knownAppsPublisher().sink([](const auto& apps) { show(apps); });
//   if (auto record = provider->recordForBundleID("org.gnome.Rhythmbox3")) provider->launch(*record);

#include "now-playing/launcher/NowPlayingAppRecord.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform::defaults {
class Defaults;
}
namespace platform::workspace {
class Workspace;
}

namespace WexNowPlaying {

struct NowPlayingProcessInfo;

class NowPlayingAppProvider : public std::enable_shared_from_this<NowPlayingAppProvider> {
public:
    struct Options {
        // Where both lists are kept; wexloGroupDefaults() when null.
        std::shared_ptr<platform::defaults::Defaults> defaults{};
        // Lookups and launches; a DesktopWorkspace on the environment's
        // folders when null.
        std::shared_ptr<platform::workspace::Workspace> workspace{};
        // Data directories whose "applications" folders are scanned, highest
        // precedence first; from the XDG variables when empty.
        std::vector<std::filesystem::path> dataDirectories{};
    };

    // What one applications folder holds: every identifier it names (Hidden
    // and other entries too, as they shadow later folders) and its media
    // applications as records, in listing order.
    struct FolderApps {
        std::vector<std::string> identifiers;
        std::vector<NowPlayingAppRecord> apps;
    };

    static inline const std::string knownAppsDefaultsKey = "NowPlayingKnownApps";
    static inline const std::string adHocBundleIdentifiersDefaultsKey = "NowPlayingAdHocBundleIdentifiers";
    // Accepted by the scan whatever their categories (names of another
    // platform, kept as they are; no desktop entry has them).
    static const std::set<std::string>& builtInMediaAppBundleIdentifiers();

    // Reads the stored lists, checks them against the disk and starts the scan.
    static std::shared_ptr<NowPlayingAppProvider> make(Options options);
    ~NowPlayingAppProvider();

    bool isLoading() const { return isLoading_.value(); }
    std::vector<NowPlayingAppRecord> knownApps() const { return knownApps_.value(); }
    std::vector<NowPlayingAppRecord> suggestedApps() const { return suggestedApps_.value(); }
    // Each gives its current value to a new subscriber, then every new one.
    WexFoundation::Publisher<bool> isLoadingPublisher() const { return isLoading_.publisher(); }
    WexFoundation::Publisher<std::vector<NowPlayingAppRecord>> knownAppsPublisher() const {
        return knownApps_.publisher();
    }
    WexFoundation::Publisher<std::vector<NowPlayingAppRecord>> suggestedAppsPublisher() const {
        return suggestedApps_.publisher();
    }

    std::map<std::string, NowPlayingAppRecord> knownAppsByBundleID() const;
    std::set<std::string> adHocBundleIdentifiers() const;

    // The known record, else the record of the workspace's application of
    // that identifier (which becomes known); none, with an error line,
    // otherwise.
    std::optional<NowPlayingAppRecord> recordForBundleID(std::string_view bundleID);
    // The known record with that file, else the record of the desktop entry
    // in that file (which becomes known); none, with an error line, otherwise.
    std::optional<NowPlayingAppRecord> recordForBundleURL(const std::filesystem::path& url);
    // Adds the process's display application, named after the process and
    // used now, unless it is known already or the workspace has no such
    // application (a fault line).
    void registerApp(const NowPlayingProcessInfo& process);
    // Starts the application the record's identifier names in the workspace
    // now and waits for the answer. Throws TextError when no application has
    // that identifier or the workspace could not start it. Blocks: call it
    // off the main queue.
    void launch(const NowPlayingAppRecord& record);

    // The media applications directly in `folder`; `adHoc` and the built-in
    // identifiers are accepted whatever their categories.
    static FolderApps appsInFolder(const std::filesystem::path& folder, const std::set<std::string>& adHoc);
    // The applications of the folders (first folder first wins an
    // identifier) used within 90 calendar days before `now` (or whose days
    // cannot be counted), newest first.
    static std::vector<NowPlayingAppRecord> scanApplicationFolders(const std::vector<std::filesystem::path>& folders,
                                                                   const std::set<std::string>& adHoc,
                                                                   WexBase::Date now);

private:
    struct Private {};

public:
    NowPlayingAppProvider(Private, Options options);

private:
    // Publishes knownApps from the map and stores the ad-hoc set when it changed.
    void publishKnownApps() WEX_REQUIRES(changeLock_);
    // Stores a new known map: publishes and writes the entries that changed.
    void setKnownApps(std::map<std::string, NowPlayingAppRecord> apps) WEX_REQUIRES(changeLock_);
    // The check against the disk, then the scan on the task pool.
    void refresh();
    void applyScanResults(std::vector<NowPlayingAppRecord> apps);
    // recordForBundleURL() with the identifier when the caller knows it.
    std::optional<NowPlayingAppRecord> recordForBundleURL(const std::filesystem::path& url,
                                                          std::optional<std::string> identifier)
        WEX_REQUIRES(changeLock_);
    // The data directories' "applications" folders, each once, in order.
    std::vector<std::filesystem::path> applicationFolders() const;
    // Applies the entries that changed between two maps to the stored map.
    void storeKnownAppsChanges(const std::map<std::string, NowPlayingAppRecord>& before,
                               const std::map<std::string, NowPlayingAppRecord>& after);
    void storeAdHocChanges(const std::set<std::string>& before, const std::set<std::string>& after);

    Options options_;
    // Where the workspace answers a launch (the launch waits for it).
    const platform::dispatch::DispatchQueue launchAnswers_{"NowPlayingAppProviderLaunch"};
    // Held across a change and its publications, so they come in order.
    WexBase::UnfairLock changeLock_;
    mutable WexBase::UnfairLock stateLock_;
    std::map<std::string, NowPlayingAppRecord> knownAppsByBundleID_ WEX_GUARDED_BY(stateLock_);
    std::set<std::string> adHocBundleIdentifiers_ WEX_GUARDED_BY(stateLock_);
    WexFoundation::Published<bool> isLoading_{false};
    WexFoundation::Published<std::vector<NowPlayingAppRecord>> knownApps_{};
    WexFoundation::Published<std::vector<NowPlayingAppRecord>> suggestedApps_{};
};

} // namespace WexNowPlaying
