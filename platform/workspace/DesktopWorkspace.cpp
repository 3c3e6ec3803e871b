/*
 * Answers what is installed, what runs and what has ended on a freedesktop desktop, and starts
 * applications, links and file reveals. Entry files are found either by a full scan, for the list,
 * or by a direct look-up of one identifier, and both end in readEntry(). Running state comes from
 * the media players first and from the process folder second. Slow work goes to worker_, while
 * player answers arrive on answers_, so a job on the worker can block for them. Waiting for
 * players is bounded by kPlayerAnswerBound.
 */
#include "platform/workspace/DesktopWorkspace.hpp"
#include "platform/workspace/DesktopEntry.hpp"
#include "platform/workspace/OpenURL.hpp"
#include "platform/workspace/RevealFile.hpp"

#include "platform/mediaremote/MediaRemote.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include "WexBase/UnfairLock.hpp"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <set>

namespace platform::workspace {

namespace {

constexpr auto kSuffix = ".desktop";
// The longest playersOf() blocks its caller; past it, the players count as none.
constexpr auto kPlayerAnswerBound = std::chrono::seconds(3);

// The entry's application, or none when it is not one (wrong type, hidden,
// no name, unreadable).
std::optional<Application> readEntry(const std::string& identifier, const std::filesystem::path& path) {
    auto entry = readDesktopEntry(identifier, path);
    if (!entry || !entry->isApplication || !entry->name) return std::nullopt;
    return Application{.identifier = identifier,
                       .name = std::move(*entry->name),
                       .desktopFile = path,
                       .executable = std::move(entry->executable)};
}

// Every entry's path by identifier, the first of each identifier.
std::map<std::string, std::filesystem::path> entries(const std::vector<std::filesystem::path>& directories) {
    // The map is ordered, so applications() lists by identifier.
    std::map<std::string, std::filesystem::path> found;
    for (const auto& directory : directories) {
        const auto root = directory / "applications";
        std::error_code error;
        // A directory without "applications" sets `error`, which skips its loop and goes on to the
        // next one. Links to folders are not followed, which entryFile() mirrors.
        std::filesystem::recursive_directory_iterator walk(root, error), end;
        for (; !error && walk != end; walk.increment(error)) {
            const auto& path = walk->path();
            // A file called just ".desktop" has no extension by the library's rule, so the resize
            // below always has a full suffix to cut.
            if (path.extension() != kSuffix) continue;
            // Under the root, kde/foo.desktop loses its suffix and becomes kde-foo.
            auto relative = path.lexically_relative(root).string();
            relative.resize(relative.size() - std::string_view(kSuffix).size());
            std::replace(relative.begin(), relative.end(), '/', '-');
            if (!isApplicationIdentifier(relative)) continue;
            found.emplace(relative, path); // an earlier directory's entry stays
        }
    }
    return found;
}

// The players on the bus: (identifier, process id). Answers come on `answers`,
// a queue of their own, so that a caller on any queue can wait for them.
std::vector<std::pair<std::string, pid_t>> playersOf(const std::shared_ptr<platform::mediaremote::MediaRemote>& mediaRemote,
                                                     const platform::dispatch::DispatchQueue& answers) {
    using namespace platform::mediaremote;
    std::vector<std::pair<std::string, pid_t>> found;
    if (!mediaRemote) return found;
    auto& remote = *mediaRemote;
    // Shared with the callbacks, because an answer may come after the wait below has timed out and
    // this function has returned.
    auto promise = std::make_shared<std::promise<std::vector<MRNowPlayingClientRef>>>();
    auto future = promise->get_future();
    // The answers hold the backend weakly: an answer still on its way never
    // keeps the backend (and its bus loop) alive after its owner let it go.
    remote.MRMediaRemoteGetAvailableOrigins(answers, [weak = std::weak_ptr<MediaRemote>(mediaRemote), promise,
                                                      queue = answers](std::vector<MROriginRef> origins) {
        const auto local = std::find_if(origins.begin(), origins.end(), MediaRemote::MROriginIsLocalOrigin);
        const auto mediaRemote = weak.lock();
        if (local == origins.end() || !mediaRemote) {
            // The promise must be fulfilled on this path as well, or the caller would sit out the
            // full bound for an answer that is already known to be empty.
            promise->set_value({});
            return;
        }
        mediaRemote->MRMediaRemoteGetNowPlayingClientsForOrigin(*local, queue, [promise](const auto& answer) {
            promise->set_value(answer.value() ? *answer.value() : std::vector<MRNowPlayingClientRef>{});
        });
    });
    if (future.wait_for(kPlayerAnswerBound) != std::future_status::ready) return found;
    // Players without an identifier are left out. One identifier may appear several times, once
    // for each of its players.
    for (const auto& client : future.get())
        if (client->bundleIdentifier) found.emplace_back(*client->bundleIdentifier, client->processIdentifier);
    return found;
}

// The entry file that names `rest` under folder: "<rest>.desktop" there, else
// "<part>/<what is left>" for each part before a "-" that is a folder (not a
// link to one), as the scan above names them. Looked up directly, so a
// look-up costs a few stats rather than a walk of every entry; "." and ".."
// are never walked into.
std::optional<std::filesystem::path> entryFile(const std::filesystem::path& folder, std::string_view rest) {
    std::error_code error;
    auto file = folder / (std::string(rest) + kSuffix);
    // The link itself is examined, not its target. A dangling link therefore counts as found, as
    // it does in the scan, and still hides entries in later directories.
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) return file;
    for (auto dash = rest.find('-'); dash != std::string_view::npos; dash = rest.find('-', dash + 1)) {
        const auto part = rest.substr(0, dash);
        if (part.empty() || part == "." || part == "..") continue;
        const auto subfolder = folder / std::string(part);
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(subfolder, error))) continue;
        if (auto found = entryFile(subfolder, rest.substr(dash + 1))) return found;
    }
    return std::nullopt;
}

// The first directory's entry of the identifier, as entries() would find it.
std::optional<Application> findApplication(const std::vector<std::filesystem::path>& directories,
                                           std::string_view identifier) {
    // Checked before the text becomes part of a path.
    if (!isApplicationIdentifier(identifier)) return std::nullopt;
    for (const auto& directory : directories) {
        // The search ends at the first file found, even when readEntry() then gives none. Going on
        // would bring back an application that a hidden entry of higher precedence is meant to
        // hide.
        if (const auto file = entryFile(directory / "applications", identifier))
            return readEntry(std::string(identifier), *file);
    }
    return std::nullopt;
}

} // namespace

// Entries and players share this one rule, so an identifier given by a player can be compared with
// one made from a file name.
bool isApplicationIdentifier(std::string_view identifier) {
    return platform::mediaremote::isValidDesktopID(identifier);
}

std::vector<std::filesystem::path> DesktopWorkspace::environmentDataDirectories() {
    std::vector<std::filesystem::path> directories;
    // A relative XDG_DATA_HOME is ignored as if unset, and HOME is tried instead. With neither
    // absolute, the list starts with the system directories.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home == '/') directories.emplace_back(home);
    else if (const char* user = std::getenv("HOME"); user && *user == '/')
        directories.push_back(std::filesystem::path(user) / ".local/share");
    std::string system = "/usr/local/share:/usr/share";
    // Set but empty counts as unset and keeps the defaults.
    if (const char* dirs = std::getenv("XDG_DATA_DIRS"); dirs && *dirs) system = dirs;
    std::size_t start = 0;
    // Splits at ":" and keeps absolute parts only. For "/a::/b" the parts are "/a", an empty one
    // that is dropped, and "/b"; the last search finds no colon, so end becomes 6, start becomes 7
    // and the loop stops.
    while (start <= system.size()) {
        const auto end = std::min(system.find(':', start), system.size());
        const auto part = system.substr(start, end - start);
        if (!part.empty() && part.front() == '/') directories.emplace_back(part);
        start = end + 1;
    }
    return directories;
}

DesktopWorkspace::DesktopWorkspace() : DesktopWorkspace(Options{}) {}

// worker_ is built from options_, so options_ must stay declared before it. The directories and
// the centre are filled in here, so the methods can use both without checking for unset values.
DesktopWorkspace::DesktopWorkspace(Options options)
    : options_(std::move(options)),
      worker_(options_.worker ? *options_.worker : platform::dispatch::DispatchQueue("Workspace", {.width = 2})) {
    if (options_.dataDirectories.empty()) options_.dataDirectories = environmentDataDirectories();
    if (!options_.center) options_.center = &platform::dispatch::NotificationCenter::defaultCenter();
}

DesktopWorkspace::~DesktopWorkspace() = default;

std::vector<Application> DesktopWorkspace::applications() const {
    std::vector<Application> list;
    // Precedence is settled before the entries are read: one that is hidden or has no name drops
    // out here without letting a lower one take its place.
    for (const auto& [identifier, path] : entries(options_.dataDirectories)) {
        if (auto application = readEntry(identifier, path)) list.push_back(std::move(*application));
    }
    return list;
}

std::optional<Application> DesktopWorkspace::applicationForIdentifier(std::string_view identifier) const {
    return findApplication(options_.dataDirectories, identifier);
}

// Can block for the player answers, so it must not be called on answers_, where they are
// delivered. Processes are searched only when no player matches; the two sources are never mixed.
std::vector<RunningApplication> DesktopWorkspace::runningApplications(std::string_view identifier) const {
    std::vector<RunningApplication> running;
    if (!isApplicationIdentifier(identifier)) return running;
    for (const auto& [player, pid] : playersOf(options_.mediaRemote, answers_))
        if (player == identifier) running.push_back({.identifier = player, .processIdentifier = pid});
    if (!running.empty()) return running;
    const auto application = applicationForIdentifier(identifier);
    // Without a resolved program there is nothing to compare processes with.
    if (!application || !application->executable) return running;
    std::error_code error;
    for (std::filesystem::directory_iterator walk(options_.processRoot, error), end; !error && walk != end;
         walk.increment(error)) {
        const auto name = walk->path().filename().string();
        // Only all-digit names are processes; the folder also holds names such as "self", which
        // would report a process twice.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Kept apart from `error`, since the link of a process may be unreadable or the process
        // may have ended meanwhile. Only that process is skipped.
        std::error_code unreadable;
        const auto program = std::filesystem::read_symlink(walk->path() / "exe", unreadable);
        if (!unreadable && program == *application->executable)
            running.push_back({.identifier = std::string(identifier), .processIdentifier = std::atoi(name.c_str())});
    }
    return running;
}

void DesktopWorkspace::openApplication(std::string_view identifier, platform::dispatch::DispatchQueue queue,
                                       std::function<void(std::optional<std::string> failure)> completion) {
    // The job owns copies of all it uses, as the caller's view of the identifier may be gone by
    // the time it runs, and it does not touch this object.
    worker_.async([directories = options_.dataDirectories, identifier = std::string(identifier), queue,
                   completion = std::move(completion)] {
        std::optional<std::string> failure;
        // Found again here: what the identifier names now is what starts.
        const auto application = findApplication(directories, identifier);
        if (!application) {
            failure = "No application " + identifier;
        } else if (GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(application->desktopFile.c_str())) {
            GError* error = nullptr;
            // Launched with no files and no launch context. A true result means that GIO started
            // it, not that the application is up.
            if (!g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) {
                failure = error ? error->message : "The application did not start";
                if (error) g_clear_error(&error);
            }
            g_object_unref(info);
        } else {
            failure = "The entry of " + identifier + " cannot be started";
        }
        // Reached from every branch, so the completion is queued once per call; an empty failure
        // means success.
        queue.async([completion, failure] { completion(failure); });
    });
}

WexBase::Cancellable DesktopWorkspace::observeTerminations(
    platform::dispatch::DispatchQueue queue, std::function<void(const std::string& identifier)> terminated) {
    if (!options_.mediaRemote) return {};
    options_.mediaRemote->MRMediaRemoteSetWantsNowPlayingNotifications(true);
    // The players seen last, shared by the observer's runs. The worker may run two at once, hence
    // the lock.
    struct Watch {
        WexBase::UnfairLock lock;
        std::set<std::string> known WEX_GUARDED_BY(lock);
    };
    auto watch = std::make_shared<Watch>();
    // Deliveries already queued when the observation ends still run: they
    // hold the backend weakly, so they never keep it alive, and once it is
    // gone they report nothing (rather than every player as ended).
    auto snapshot = [weak = std::weak_ptr<platform::mediaremote::MediaRemote>(options_.mediaRemote),
                     answers = answers_]() -> std::optional<std::set<std::string>> {
        const auto remote = weak.lock();
        if (!remote) return std::nullopt;
        std::set<std::string> identifiers;
        // The set merges players of one identifier, so an application with two players has ended
        // only when both are gone.
        for (const auto& [identifier, pid] : playersOf(remote, answers)) identifiers.insert(identifier);
        return identifiers;
    };
    {
        // Taken before the lock, because it can wait for seconds. This first one blocks the caller
        // of observeTerminations().
        auto first = snapshot();
        WexBase::UnfairLockGuard guard(watch->lock);
        watch->known = first.value_or(std::set<std::string>{});
    }
    // Each change of players is compared with the last: who left has ended.
    return options_.center->addObserver(
        std::string(platform::mediaremote::kMRMediaRemoteNowPlayingApplicationDidChangeNotification), nullptr,
        worker_, [watch, snapshot, queue, terminated](const platform::dispatch::Notification&) {
            auto now = snapshot();
            if (!now) return;
            std::vector<std::string> gone;
            {
                WexBase::UnfairLockGuard guard(watch->lock);
                // Both sets are sorted, as set_difference requires. With a and b known and b and c
                // present now, a is reported and b and c become the known ones. A newcomer is only
                // remembered.
                std::set_difference(watch->known.begin(), watch->known.end(), now->begin(), now->end(),
                                    std::back_inserter(gone));
                watch->known = std::move(*now);
            }
            // Queued after the lock is released, so the callbacks never run under it.
            for (const auto& identifier : gone) queue.async([terminated, identifier] { terminated(identifier); });
        });
}

bool DesktopWorkspace::openURL(std::string_view url) {
    if (!options_.openFailed) return platform::workspace::openURL(url, worker_);
    // The link is copied, since the handler may be told long after the caller's text is gone.
    return platform::workspace::openURL(
        url, worker_, [told = options_.openFailed, link = std::string(url)](const std::string& failure) { told(link, failure); });
}

void DesktopWorkspace::revealFile(const std::string& path) { platform::workspace::revealFile(path, worker_); }

} // namespace platform::workspace
