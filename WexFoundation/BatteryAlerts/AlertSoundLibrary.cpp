#include "WexFoundation/BatteryAlerts/AlertSoundLibrary.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "platform/log/Logger.hpp"
#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace WexFoundation {

namespace {

constexpr const char* kSoundFileExtension = "ogg";
constexpr const char* kSystemSoundFileExtension = "oga";
constexpr const char* kManifestFileName = "Sounds.plist";
constexpr const char* kDefaultSoundID = "DefaultBatteryAlertSound";
constexpr const char* kSystemFallbackSoundName = "bell";
// The manifest is ours and small; anything larger is not it.
constexpr std::uintmax_t kMaximumManifestSize = 1024 * 1024;

const platform::log::Logger& libraryLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "AlertSoundLibrary");
    return logger;
}

const platform::log::Logger& soundIDLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"),
                                              "AlertSound+SystemSoundID");
    return logger;
}

std::string describeAlertSound(const AlertSound& sound) {
    return fmt::format("AlertSound(id: \"{}\", name: \"{}\", isSystemSound: {}, isEasterEgg: {}, customFilename: {})",
                       sound.id, sound.name, sound.isSystemSound(), sound.isEasterEgg(),
                       sound.customFilename ? "\"" + *sound.customFilename + "\"" : std::string("nil"));
}

// A base name that names one file of its folder: not empty, no '/', no NUL, not "." or "..".
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// `path` after resolving links, when it is a regular file inside `folder` (itself resolved).
std::optional<std::filesystem::path> existingFileInside(const std::filesystem::path& folder,
                                                        const std::filesystem::path& path) {
    std::error_code error;
    const auto resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) return std::nullopt;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error || !std::filesystem::is_regular_file(resolved, error)) return std::nullopt;
    const auto relative = resolved.lexically_relative(resolvedFolder);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return path;
}

std::vector<AlertSound> sortedByName(std::vector<AlertSound> sounds) {
    std::stable_sort(sounds.begin(), sounds.end(),
                     [](const AlertSound& a, const AlertSound& b) { return a.name < b.name; });
    return sounds;
}

SoundLibraryManifest readManifest(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        throw Error(fmt::format("The file “{}” couldn’t be opened because there is no such file.", kManifestFileName));
    }
    const auto size = std::filesystem::file_size(path, error);
    if (error || size > kMaximumManifestSize) {
        throw Error(fmt::format("The file “{}” is too large or unreadable.", kManifestFileName));
    }
    std::ifstream in(path, std::ios::binary);
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw Error(fmt::format("The file “{}” couldn’t be read.", kManifestFileName));
    return Coding::fromPropertyList<SoundLibraryManifest>(bytes);
}

std::filesystem::path systemSoundsFolderFromEnvironment() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    std::string dirs = (value != nullptr && *value != '\0') ? value : "/usr/local/share:/usr/share";
    std::filesystem::path first;
    std::stringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        if (dir.empty() || dir.front() != '/') continue;  // relative entries are invalid there
        const auto folder = std::filesystem::path(dir) / "sounds" / "freedesktop" / "stereo";
        if (first.empty()) first = folder;
        std::error_code error;
        if (std::filesystem::is_directory(folder, error)) return folder;
    }
    return first.empty() ? std::filesystem::path("/usr/share/sounds/freedesktop/stereo") : first;
}

} // namespace

AlertSoundLibrary::Locations AlertSoundLibrary::installedLocations() {
    return Locations{Bundle::installedResourceDirectory() / "Sounds", systemSoundsFolderFromEnvironment()};
}

AlertSoundLibrary::AlertSoundLibrary(Locations locations, std::shared_ptr<platform::audio::SystemSoundPlayer> player)
    : locations_(std::move(locations)),
      player_(std::move(player)) {}

std::shared_ptr<platform::audio::SystemSoundPlayer> AlertSoundLibrary::player() const { return player_; }

void AlertSoundLibrary::loadBundledSoundsIfNeeded() {
    if (!bundledSounds_.empty()) return;
    try {
        SoundLibraryManifest manifest = readManifest(locations_.soundsFolder / kManifestFileName);
        bundledSounds_ = manifest.sounds;
        libraryLogger().debug(fmt::format("Loaded {} bundled sound(s) from manifest with content version {}",
                                          manifest.sounds.size(), manifest.contentVersion));
        bundledLibraryManifest_ = std::move(manifest);
    } catch (const std::exception& error) {
        libraryLogger().fault(fmt::format("Failed to load bundled sound library: {}", error.what()));
        bundledSounds_ = {defaultAlertSound()};
    }
}

void AlertSoundLibrary::loadSystemSoundsIfNeeded() {
    if (!systemSounds_.empty()) return;
    libraryLogger().debug("loadSystemSoundsIfNeeded()");
    std::error_code error;
    std::filesystem::recursive_directory_iterator files(locations_.systemSoundsFolder, error);
    if (error) {
        libraryLogger().error(
            fmt::format("Failed to construct enumerator for {}", locations_.systemSoundsFolder.string()));
        return;
    }
    for (auto end = std::filesystem::recursive_directory_iterator(); files != end; files.increment(error)) {
        if (error) break;
        const auto& path = files->path();
        std::string extension = path.extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != std::string(".") + kSystemSoundFileExtension) continue;
        const std::string base = path.stem().string();
        AlertSound sound(base, base, true, false, std::nullopt);
        libraryLogger().debug(fmt::format("Registered sound {}", describeAlertSound(sound)));
        systemSounds_.emplace_back(std::move(sound), path);
    }
}

std::vector<AlertSoundCollection> AlertSoundLibrary::fetchCollections() {
    std::vector<AlertSoundCollection> collections;
    std::vector<AlertSound> all;
    {
        WexBase::UnfairLockGuard guard(lock_);
        loadBundledSoundsIfNeeded();
        loadSystemSoundsIfNeeded();
        auto bundled = sortedByName(bundledSounds_);
        std::vector<AlertSound> system;
        system.reserve(systemSounds_.size());
        for (const auto& entry : systemSounds_) system.push_back(entry.first);
        system = sortedByName(std::move(system));
        all = bundled;
        all.insert(all.end(), system.begin(), system.end());
        collections = {AlertSoundCollection{"WEXLO", "Wexlo Sounds", std::move(bundled)},
                       AlertSoundCollection{"SYSTEM", "System Sounds", std::move(system)}};
        collections_ = collections;
        allSounds_ = all;
    }
    collectionsSubject_.send(collections);
    allSoundsSubject_.send(all);
    return collections;
}

std::vector<AlertSoundCollection> AlertSoundLibrary::collections() const {
    WexBase::UnfairLockGuard guard(lock_);
    return collections_;
}

std::vector<AlertSound> AlertSoundLibrary::allSounds() const {
    WexBase::UnfairLockGuard guard(lock_);
    return allSounds_;
}

std::vector<AlertSoundCollection> AlertSoundLibrary::collections(bool includingEasterEggs) const {
    auto result = collections();
    if (includingEasterEggs) return result;
    for (auto& collection : result) {
        std::erase_if(collection.sounds, [](const AlertSound& sound) { return sound.isEasterEgg(); });
    }
    return result;
}

std::optional<AlertSound> AlertSoundLibrary::sound(const std::string& id) const {
    WexBase::UnfairLockGuard guard(lock_);
    const auto found =
        std::find_if(allSounds_.begin(), allSounds_.end(), [&](const AlertSound& sound) { return sound.id == id; });
    if (found == allSounds_.end()) return std::nullopt;
    return *found;
}

std::filesystem::path AlertSoundLibrary::fallbackSoundURL() const {
    return locations_.soundsFolder / (std::string(kDefaultSoundID) + "." + kSoundFileExtension);
}

std::filesystem::path AlertSoundLibrary::fileURL(const AlertSound& sound) const {
    // Names inside a sound come from synced, cloud and imported files: only
    // the id is used, to find the sound in the library's own lists.
    WexBase::UnfairLockGuard guard(lock_);
    if (sound.isSystemSound()) {
        for (const auto& [listed, path] : systemSounds_) {
            if (listed.id != sound.id) continue;
            if (auto file = existingFileInside(locations_.systemSoundsFolder, path)) return *file;
        }
        libraryLogger().error(fmt::format("System sound \"{}\" is not in the sound theme; playing \"{}\" instead",
                                          sound.id, kSystemFallbackSoundName));
        return locations_.systemSoundsFolder /
               (std::string(kSystemFallbackSoundName) + "." + kSystemSoundFileExtension);
    }
    const auto listed = std::find_if(bundledSounds_.begin(), bundledSounds_.end(),
                                     [&](const AlertSound& candidate) { return candidate.id == sound.id; });
    std::string resource = sound.customFilename.value_or(sound.id);
    if (listed != bundledSounds_.end()) {
        resource = listed->customFilename.value_or(listed->id);
        if (isPlainFileName(resource)) {
            const auto path = locations_.soundsFolder / (resource + "." + kSoundFileExtension);
            if (auto file = existingFileInside(locations_.soundsFolder, path)) return *file;
        }
    }
    libraryLogger().fault(fmt::format("Resource for sound \"{}\" not found in the application bundle: {}.{}",
                                      sound.id, resource, kSoundFileExtension));
    return fallbackSoundURL();
}

void AlertSoundLibrary::play(const AlertSound& sound) {
    libraryLogger().debug(fmt::format("{} {}", "play(_:)", describeAlertSound(sound)));
    const auto player = this->player();
    std::optional<platform::audio::SystemSoundID> soundID;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto cached = registeredSounds_.find(sound.id); cached != registeredSounds_.end()) {
            soundID = cached->second;
        }
    }
    if (!soundID) {
        try {
            const auto registered = player->registerSound(fileURL(sound));
            WexBase::UnfairLockGuard guard(lock_);
            soundID = registeredSounds_.try_emplace(sound.id, registered).first->second;
        } catch (const platform::audio::SystemSoundError& error) {
            soundIDLogger().fault(fmt::format("Failed to register system sound. Error code: {}", rawValue(error.code())));
            soundID = platform::audio::kUserPreferredAlertSound;
        }
    }
    player->play(*soundID);
}

std::optional<SoundLibraryManifest> AlertSoundLibrary::bundledLibraryManifest() const {
    WexBase::UnfairLockGuard guard(lock_);
    return bundledLibraryManifest_;
}

const AlertSound& defaultAlertSound() {
    static const AlertSound sound(kDefaultSoundID, LocalizedStrings::CUSTOM_BATTERY_ALERT_SOUND_NAME_POWER_DOWN(),
                                  false, false, std::string(kDefaultSoundID));
    return sound;
}

std::string localizedName(const AlertSound& sound) {
    if (sound.isSystemSound()) return sound.name;
    return Bundle::localizationBundle()->localizedString(sound.name, sound.name);
}

} // namespace WexFoundation
