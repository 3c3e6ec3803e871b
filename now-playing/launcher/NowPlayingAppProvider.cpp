/*
 * Keeps a map of media applications in memory, publishes it as a sorted list and mirrors its
 * changes into the stored defaults. Construction loads the stored map, refresh() checks it against
 * the disk, and a pool task scans the folders and hands its records to applyScanResults() on the
 * main queue. Scan results, lookups and registrations follow one path: copy the map, edit the
 * copy, pass it to setKnownApps(), which publishes and then stores the difference. changeLock_
 * covers that whole path, stateLock_ just the moments the two members are touched; where both are
 * held, changeLock_ is taken first.
 */
#include "now-playing/launcher/NowPlayingAppProvider.hpp"

#include "now-playing/model/NowPlayingProcessInfo.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/workspace/DesktopEntry.hpp"
#include "platform/workspace/DesktopWorkspace.hpp"

#include "WexFoundation/Concurrency/SequenceOperations.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Settings/DefaultsCoding.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Time/CalendarDays.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <algorithm>
#include <future>
#include <iterator>

namespace WexNowPlaying {

namespace {

// The bound is exclusive: an application last used 89 days ago is still suggested, one at 90 days
// is not.
constexpr std::int64_t kRecentDays = 90;

// Built at the first call, and the language makes that first call thread-safe, which matters
// because folder scans log from pool threads.
const platform::log::Logger& providerLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("WexNowPlaying"), "NowPlayingAppProvider");
    return log;
}

using KnownApps = std::map<std::string, NowPlayingAppRecord>;
using StoredKnownApps = WexFoundation::LenientRecordMap<NowPlayingAppRecord>;

// Categories are compared as whole, case-sensitive words: "Audio;Player" passes through "Player",
// while "AudioVideo" or "player" alone does not. The two identifier tests come first, so an
// application with no categories can still pass.
bool isMediaApplication(const platform::workspace::DesktopEntry& entry, const std::set<std::string>& adHoc) {
    if (NowPlayingAppProvider::builtInMediaAppBundleIdentifiers().contains(entry.identifier)) return true;
    if (adHoc.contains(entry.identifier)) return true;
    return std::any_of(entry.categories.begin(), entry.categories.end(),
                       [](const std::string& category) { return category == "Player" || category == "Music"; });
}

// The stored map entry by entry; what is no map at all reads as empty (the
// first change replaces it).
KnownApps readKnownApps(const platform::defaults::Defaults& defaults) {
    const auto stored = defaults.value(NowPlayingAppProvider::knownAppsDefaultsKey);
    if (!stored) return {};
    auto map = *WexFoundation::SettingsKeyValue<StoredKnownApps>::read(*stored);
    if (map.unreadableStoredValue)
        WexFoundation::DefaultsCoding::logFault("Failed to decode value from defaults key \"" +
                                                NowPlayingAppProvider::knownAppsDefaultsKey +
                                                "\": not a dictionary of records");
    // Entries that did not decode are left behind here. They are therefore missing from the
    // "before" map of later writes too, so storeKnownAppsChanges() does not take them for removed
    // ones.
    return std::move(map.records);
}

// Runs a locked modify of one key; a failure is logged and changes nothing.
void modifyStored(platform::defaults::Defaults& defaults, const std::string& key,
                  const platform::defaults::Defaults::Modification& change) {
    // A change may throw to give up, as both store methods do when encoding fails. Memory and
    // published lists already hold the new state by then, so a failure costs the stored copy and
    // not the running one.
    try {
        defaults.modifyValue(key, change);
    } catch (const std::exception& error) {
        WexFoundation::DefaultsCoding::logFault("Failed to encode value into defaults key \"" + key +
                                                "\": " + error.what());
    }
}

std::optional<WexBase::Value> binaryPropertyList(WexBase::Value root) {
    return WexFoundation::SettingsValues::binaryPropertyList([&] { return std::move(root); });
}

} // namespace

// The scan and isMediaApplication() share this one set; being a function's static, it is ready
// whenever another static's construction asks for it.
const std::set<std::string>& NowPlayingAppProvider::builtInMediaAppBundleIdentifiers() {
    static const std::set<std::string> identifiers{"com.dovez.Music", "com.dovez.podcasts"};
    return identifiers;
}

std::shared_ptr<NowPlayingAppProvider> NowPlayingAppProvider::make(Options options) {
    // refresh() calls shared_from_this(), which needs a shared_ptr that already owns the object.
    // That is why the scan starts here and not in the constructor.
    auto provider = std::make_shared<NowPlayingAppProvider>(Private{}, std::move(options));
    provider->refresh();
    return provider;
}

NowPlayingAppProvider::NowPlayingAppProvider(Private, Options options) : options_(std::move(options)) {
    if (!options_.defaults) options_.defaults = WexFoundation::wexloGroupDefaultsInstance().get();
    if (!options_.workspace) {
        options_.workspace = std::make_shared<platform::workspace::DesktopWorkspace>(
            platform::workspace::DesktopWorkspace::Options{.dataDirectories = options_.dataDirectories});
    }
    // Filled after the workspace has taken the list as the caller gave it; from here on
    // applicationFolders() can rely on the provider's own copy.
    if (options_.dataDirectories.empty())
        options_.dataDirectories = platform::workspace::DesktopWorkspace::environmentDataDirectories();

    // The stored values are placed as they are; publishKnownApps() then
    // makes the ad-hoc set that of the known identifiers.
    auto known = readKnownApps(*options_.defaults);
    // The stored set matters just as the "before" side of the first publication: identifiers in it
    // that are not known are removed from the defaults, and known ones missing from it are added.
    auto adHoc = WexFoundation::decodeDefault<std::set<std::string>>(*options_.defaults,
                                                                      adHocBundleIdentifiersDefaultsKey);
    {
        WexBase::UnfairLockGuard guard(stateLock_);
        knownAppsByBundleID_ = std::move(known);
        adHocBundleIdentifiers_ = adHoc.value_or(std::set<std::string>{});
    }
    // No other thread can reach the object yet; the lock is taken because publishKnownApps()
    // requires it.
    WexBase::UnfairLockGuard change(changeLock_);
    publishKnownApps();
}

NowPlayingAppProvider::~NowPlayingAppProvider() = default;

// Returns a copy, which the changing methods edit freely and hand back to setKnownApps(). Taking
// stateLock_ alone lets it be called with changeLock_ held.
std::map<std::string, NowPlayingAppRecord> NowPlayingAppProvider::knownAppsByBundleID() const {
    WexBase::UnfairLockGuard guard(stateLock_);
    return knownAppsByBundleID_;
}

std::set<std::string> NowPlayingAppProvider::adHocBundleIdentifiers() const {
    WexBase::UnfairLockGuard guard(stateLock_);
    return adHocBundleIdentifiers_;
}

// Makes the ad-hoc set equal to the keys of the known map, so an application once known passes
// later scans whatever its categories. With known {a, b} and ad hoc {a, c}, the set becomes {a,
// b}, and the stored list loses c and gains b.
void NowPlayingAppProvider::publishKnownApps() {
    std::vector<NowPlayingAppRecord> apps;
    std::set<std::string> before;
    std::set<std::string> after;
    {
        WexBase::UnfairLockGuard guard(stateLock_);
        for (const auto& [identifier, record] : knownAppsByBundleID_) {
            apps.push_back(record);
            after.insert(identifier);
        }
        before = std::exchange(adHocBundleIdentifiers_, after);
    }
    // Sorting and publishing run after stateLock_ is released, so receivers can read the map. The
    // map yields records by identifier, and the stable sort keeps that order among equal names.
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return LodoFoundation::localizedStandardCompare(a.name, b.name) < 0;
    });
    knownApps_.set(std::move(apps));
    if (before != after) storeAdHocChanges(before, after);
}

void NowPlayingAppProvider::setKnownApps(std::map<std::string, NowPlayingAppRecord> apps) {
    KnownApps before;
    {
        WexBase::UnfairLockGuard guard(stateLock_);
        // An unchanged map ends here, with no publication and no write; a scan that finds nothing
        // new stays silent.
        if (knownAppsByBundleID_ == apps) return;
        // The map is copied in, not moved, because the comparison for the store below still needs
        // it.
        before = std::exchange(knownAppsByBundleID_, apps);
    }
    publishKnownApps();
    storeKnownAppsChanges(before, apps);
}

// Merges the difference into whatever is stored at the moment of the write. With before {a, b},
// after {a, b changed, c} and a stored d from another process, b and c are written while a and d
// keep their stored form.
void NowPlayingAppProvider::storeKnownAppsChanges(const KnownApps& before, const KnownApps& after) {
    modifyStored(*options_.defaults, knownAppsDefaultsKey, [&](const std::optional<WexBase::Value>& current) {
        // Entries this process did not change stay as stored, readable or not.
        WexBase::Value::Dictionary entries;
        // A stored value that is no dictionary leaves the entries empty, so the result replaces
        // it.
        if (current) {
            if (const auto root = WexFoundation::SettingsValues::propertyListRoot(*current);
                root && root->dictionaryValue())
                entries = *root->dictionaryValue();
        }
        for (const auto& [identifier, record] : before)
            if (!after.contains(identifier)) entries.remove(identifier);
        for (const auto& [identifier, record] : after) {
            const auto old = before.find(identifier);
            if (old == before.end() || !(old->second == record))
                entries.set(identifier, WexFoundation::Coding::toValue(record));
        }
        auto stored = binaryPropertyList(WexBase::Value(std::move(entries)));
        // The throw leaves the modification and is caught and logged in modifyStored().
        if (!stored) throw LodoFoundation::TextError("The known applications cannot be written");
        return stored;
    });
}

// Same merge for the identifier list: what left the set is erased and the whole new set is added,
// so identifiers stored by another process remain. Going through a set removes duplicates and
// stores the list in sorted order.
void NowPlayingAppProvider::storeAdHocChanges(const std::set<std::string>& before, const std::set<std::string>& after) {
    modifyStored(*options_.defaults, adHocBundleIdentifiersDefaultsKey, [&](const std::optional<WexBase::Value>& current) {
        std::set<std::string> identifiers;
        if (current) {
            if (const auto root = WexFoundation::SettingsValues::propertyListRoot(*current); root && root->arrayValue())
                for (const auto& element : *root->arrayValue())
                    if (const auto* text = element.stringValue()) identifiers.insert(*text);
        }
        for (const auto& identifier : before)
            if (!after.contains(identifier)) identifiers.erase(identifier);
        identifiers.insert(after.begin(), after.end());
        WexBase::Value::Array list;
        for (const auto& identifier : identifiers) list.emplace_back(identifier);
        auto stored = binaryPropertyList(WexBase::Value(std::move(list)));
        if (!stored) throw LodoFoundation::TextError("The ad-hoc identifiers cannot be written");
        return stored;
    });
}

std::vector<std::filesystem::path> NowPlayingAppProvider::applicationFolders() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& directory : options_.dataDirectories) {
        // Normalizing is purely textual: "/usr/share" and "/usr/local/../share" give the same
        // folder once, but symbolic links are not resolved. The list keeps its first occurrences
        // in order, because position decides which folder wins an identifier.
        auto folder = (directory / "applications").lexically_normal();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    return folders;
}

void NowPlayingAppProvider::refresh() {
    // Set before the check, and cleared by applyScanResults(), so loading covers the disk check as
    // well as the scan.
    isLoading_.set(true);
    std::set<std::string> adHoc;
    {
        WexBase::UnfairLockGuard change(changeLock_);
        auto apps = knownAppsByBundleID();
        const auto before = apps.size();
        for (auto entry = apps.begin(); entry != apps.end();) {
            auto& [identifier, record] = *entry;
            std::error_code error;
            // The error_code form does not throw: a path that cannot be examined counts as missing
            // and goes through the lookup below, which may still keep the application.
            if (std::filesystem::exists(record.url, error)) {
                ++entry;
                continue;
            }
            providerLog().debug("Found removed app: " + record.id);
            if (const auto application = options_.workspace->applicationForIdentifier(identifier)) {
                providerLog().info("Found new location for removed app " + record.id + ": " +
                              application->desktopFile.string());
                // Changes the copy of the map; setKnownApps() sees the differing file and stores
                // this entry anew.
                record.url = application->desktopFile;
                ++entry;
            } else {
                providerLog().error("App " + identifier + " is no longer found on the system, removing from known apps list");
                // erase() returns the next entry, which is why the loop header has no increment.
                // The identifier leaves the ad-hoc set too, at the publication below.
                entry = apps.erase(entry);
            }
        }
        providerLog().debug("Updating known apps dictionary with " + std::to_string(before) + " app(s) before update and " +
                       std::to_string(apps.size()) + " apps(s) after update");
        setKnownApps(std::move(apps));
        // Read after setKnownApps(), so identifiers just removed no longer let an application
        // through the scan.
        adHoc = adHocBundleIdentifiers();
    }
    // The scan works on the ad-hoc set as it is now; later registrations
    // count from the next provider on.
    WexFoundation::Task<void>::start([self = shared_from_this(), folders = applicationFolders(), adHoc] {
        auto apps = scanApplicationFolders(folders, adHoc, WexBase::Date::now());
        // The captured self keeps the provider alive until its results are applied. isLoading
        // stays true as long as the main queue has not run this block.
        platform::dispatch::mainQueue().async([self, apps = std::move(apps)]() mutable {
            self->applyScanResults(std::move(apps));
        });
    });
}

NowPlayingAppProvider::FolderApps NowPlayingAppProvider::appsInFolder(const std::filesystem::path& folder,
                                                                      const std::set<std::string>& adHoc) {
    FolderApps found;
    for (const auto& entry : platform::workspace::desktopEntriesInFolder(folder)) {
        // Recorded before the filter, so an entry that is not a media application still hides one
        // of the same identifier in a later folder.
        found.identifiers.push_back(entry.identifier);
        if (!entry.isApplication || !isMediaApplication(entry, adHoc)) continue;
        // An entry that yields no record is logged and skipped; the rest of the folder is still
        // read.
        try {
            found.apps.push_back(NowPlayingAppRecord::make(entry));
        } catch (const WexFoundation::Error& error) {
            providerLog().error("Error initializing app record for bundle " + entry.identifier + ": " +
                           error.errorDescription());
        }
    }
    return found;
}

std::vector<NowPlayingAppRecord> NowPlayingAppProvider::scanApplicationFolders(
    const std::vector<std::filesystem::path>& folders, const std::set<std::string>& adHoc, WexBase::Date now) {
    // Folders are read concurrently but merged one after another below, where precedence depends
    // on the results standing in the order of the folders.
    const auto perFolder = WexFoundation::concurrentMap(
        folders, [&adHoc](const std::filesystem::path& folder) { return appsInFolder(folder, adHoc); });
    // An identifier belongs to the first folder that names it.
    std::set<std::string> seen;
    std::vector<NowPlayingAppRecord> apps;
    for (const auto& folder : perFolder) {
        for (const auto& record : folder.apps) {
            const auto days = WexFoundation::wholeCalendarDays(record.lastUsedDate, now);
            // A date whose days cannot be counted passes. At this point seen holds earlier
            // folders' identifiers alone, since the current folder's are added after its loop.
            if (!seen.contains(record.id) && (!days || *days < kRecentDays)) apps.push_back(record);
        }
        // Takes in identifiers whose record was too old as well: a copy last used 200 days ago in
        // the first folder keeps out a copy used yesterday in the second.
        seen.insert(folder.identifiers.begin(), folder.identifiers.end());
    }
    std::stable_sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) {
        return a.lastUsedDate.secondsSinceReferenceDate > b.lastUsedDate.secondsSinceReferenceDate;
    });
    return apps;
}

// Clears isLoading last, so whoever waits for it finds both lists already in place.
void NowPlayingAppProvider::applyScanResults(std::vector<NowPlayingAppRecord> apps) {
    WexBase::UnfairLockGuard change(changeLock_);
    suggestedApps_.set(apps);
    // Reads the map afresh, as applications may have been registered or looked up while the scan
    // ran. Merging keeps them; for the same identifier the scan's record replaces the known one.
    auto known = knownAppsByBundleID();
    for (const auto& record : apps) known.insert_or_assign(record.id, record);
    setKnownApps(std::move(known));
    isLoading_.set(false);
}

// changeLock_ is held from the search to the insertion, so two callers asking for the same new
// identifier cannot both add it.
std::optional<NowPlayingAppRecord> NowPlayingAppProvider::recordForBundleID(std::string_view bundleID) {
    WexBase::UnfairLockGuard change(changeLock_);
    {
        WexBase::UnfairLockGuard guard(stateLock_);
        if (const auto known = knownAppsByBundleID_.find(std::string(bundleID)); known != knownAppsByBundleID_.end())
            return known->second;
    }
    // Passes on the identifier the workspace found, so it need not be derived from the file's
    // place in the folders.
    if (const auto application = options_.workspace->applicationForIdentifier(bundleID))
        return recordForBundleURL(application->desktopFile, application->identifier);
    providerLog().error("Failed to construct app record for " + std::string(bundleID) +
                   ": Couldn't find app URL for bundle ID " + std::string(bundleID));
    return std::nullopt;
}

std::optional<NowPlayingAppRecord> NowPlayingAppProvider::recordForBundleURL(const std::filesystem::path& url) {
    WexBase::UnfairLockGuard change(changeLock_);
    return recordForBundleURL(url, std::nullopt);
}

std::optional<NowPlayingAppRecord> NowPlayingAppProvider::recordForBundleURL(const std::filesystem::path& url,
                                                                             std::optional<std::string> identifier) {
    {
        WexBase::UnfairLockGuard guard(stateLock_);
        // Paths are compared as text, so another spelling of a known file does not match here and
        // goes on to be read from disk.
        for (const auto& [known, record] : knownAppsByBundleID_)
            if (record.url.string() == url.string()) return record;
    }
    try {
        if (!identifier) identifier = platform::workspace::identifierOfDesktopFile(url, applicationFolders());
        std::optional<platform::workspace::DesktopEntry> entry;
        if (identifier) entry = platform::workspace::readDesktopEntry(*identifier, url);
        // A file without an identifier, an unreadable entry and an entry that is no application
        // all end in this one error, logged below and answered with none.
        if (!entry || !entry->isApplication)
            throw LodoFoundation::TextError("Error initializing bundle with URL " + url.string());
        auto record = NowPlayingAppRecord::make(*entry);
        auto known = knownAppsByBundleID();
        // If the identifier was known with another file, the record read now takes its place.
        known.insert_or_assign(record.id, record);
        setKnownApps(std::move(known));
        return record;
    } catch (const WexFoundation::Error& error) {
        providerLog().error("Failed to construct app record for " + url.string() + ": " + error.errorDescription());
        return std::nullopt;
    }
}

void NowPlayingAppProvider::registerApp(const NowPlayingProcessInfo& process) {
    const auto& identifier = process.displayBundleIdentifier();
    WexBase::UnfairLockGuard change(changeLock_);
    auto known = knownAppsByBundleID();
    // A known application is left untouched, so registering it again changes neither its name nor
    // its last-used date.
    if (known.contains(identifier)) return;
    const auto application = options_.workspace->applicationForIdentifier(identifier);
    if (!application) {
        providerLog().fault("Couldn't get URL for now playing app " + identifier);
        return;
    }
    // The process gives the name, the workspace the file. Becoming known also puts the identifier
    // into the ad-hoc set, so a later provider's scan accepts it without a matching category.
    known.insert_or_assign(identifier, NowPlayingAppRecord::make(identifier, process.name, application->desktopFile,
                                                                 WexBase::Date::now()));
    setKnownApps(std::move(known));
}

void NowPlayingAppProvider::launch(const NowPlayingAppRecord& record) {
    // A stored record's file could be anything: only the entry that the
    // identifier names now is started.
    if (!options_.workspace->applicationForIdentifier(record.id)) {
        throw LodoFoundation::TextError("No application has the identifier " + record.id);
    }
    // Shared with the callback, so the promise lives as long as either side needs it.
    auto answered = std::make_shared<std::promise<std::optional<std::string>>>();
    auto done = answered->get_future();
    // The answer arrives on a queue of its own, because the calling thread is blocked below and
    // could not deliver it.
    options_.workspace->openApplication(record.id, launchAnswers_,
                                        [answered](const std::optional<std::string>& failure) { answered->set_value(failure); });
    // Waits without a time limit; an empty answer means success, and a text becomes the error's
    // message.
    if (const auto failure = done.get()) throw LodoFoundation::TextError(*failure);
}

} // namespace WexNowPlaying
