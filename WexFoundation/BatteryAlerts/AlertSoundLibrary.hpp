#pragma once

// The alert sounds a battery alert can play: the product's own sounds, listed
// by the "Sounds.plist" manifest in the sounds folder (Ogg Vorbis files named
// after each sound's customFilename, else its id, with the extension "ogg"),
// and the system's, the freedesktop sound theme's "*.oga" files.
//
// GUARANTEES
// - The product's list is loaded while it is empty: a manifest that cannot be
//   read or decoded leaves exactly defaultAlertSound() (and is not retried);
//   a manifest without sounds is read again at the next fetch. The system's
//   list is loaded while it is empty too.
// - Lists come out sorted by name (byte order, stable); allSounds() holds the
//   product's sounds first, so sound(with:) prefers them.
// - A sound's file is resolved by its id in the library's own lists, never
//   from the names it carries, and always lies inside its folder: a product
//   sound that is not listed, or whose file is missing, gets the fallback
//   file; a system sound the theme does not have gets the theme's "bell".
// - Nothing is thrown to callers: failures are logged and fall back.
// - Any thread may call; changes are published on the calling thread, outside
//   the library's lock.
//
//   AlertSoundLibrary library(AlertSoundLibrary::installedLocations(), player);
//   (void)library.fetchCollections();
//   for (const auto& collection : library.collections(/*includingEasterEggs=*/false)) show(collection);
//   if (auto sound = library.sound("Rise")) library.play(*sound);

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"
#include "WexFoundation/BatteryAlerts/AlertSoundCollection.hpp"
#include "WexFoundation/BatteryAlerts/SoundLibraryManifest.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "platform/audio/SystemSoundPlayer.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

class AlertSoundLibrary {
public:
    struct Locations {
        // Holds "Sounds.plist" and the product's sound files.
        std::filesystem::path soundsFolder;
        // The sound theme's folder of system sounds, listed with its subfolders.
        std::filesystem::path systemSoundsFolder;
    };

    // This installation's folders: share/wexlo/Sounds among the resources, and
    // sounds/freedesktop/stereo in the first folder of $XDG_DATA_DIRS that has it.
    static Locations installedLocations();

    // A library over `locations`; plays through `player` (non-null). Fetches nothing yet.
    AlertSoundLibrary(Locations locations, std::shared_ptr<platform::audio::SystemSoundPlayer> player);

    const Locations& locations() const { return locations_; }

    // Loads what is missing, publishes both lists and returns the collections.
    std::vector<AlertSoundCollection> fetchCollections();

    // The published lists (empty before the first fetch); easter eggs included.
    std::vector<AlertSoundCollection> collections() const;
    std::vector<AlertSound> allSounds() const;
    // The published collections, without easter-egg sounds when the argument
    // is false; a collection left empty stays.
    std::vector<AlertSoundCollection> collections(bool includingEasterEggs) const;
    // Each fetch's lists, sent after they are published (no replay on subscribe).
    Publisher<std::vector<AlertSoundCollection>> collectionsPublisher() const { return collectionsSubject_.publisher(); }
    Publisher<std::vector<AlertSound>> allSoundsPublisher() const { return allSoundsSubject_.publisher(); }

    // The first sound of allSounds() with this exact id.
    std::optional<AlertSound> sound(const std::string& id) const;

    // The file that plays for `sound` (see GUARANTEES).
    std::filesystem::path fileURL(const AlertSound& sound) const;
    // The product's "DefaultBatteryAlertSound.ogg", played where a product sound has no file.
    std::filesystem::path fallbackSoundURL() const;

    // Registers the sound's file once (a failed registration is tried again at
    // the next play, and plays the user's alert sound meanwhile) and plays it.
    void play(const AlertSound& sound);

    // The last manifest decoded, if any.
    std::optional<SoundLibraryManifest> bundledLibraryManifest() const;

private:
    void loadBundledSoundsIfNeeded() WEX_REQUIRES(lock_);
    void loadSystemSoundsIfNeeded() WEX_REQUIRES(lock_);
    std::shared_ptr<platform::audio::SystemSoundPlayer> player() const;

    const Locations locations_;
    const std::shared_ptr<platform::audio::SystemSoundPlayer> player_;

    mutable WexBase::UnfairLock lock_;
    std::vector<AlertSoundCollection> collections_ WEX_GUARDED_BY(lock_);
    std::vector<AlertSound> allSounds_ WEX_GUARDED_BY(lock_);
    std::optional<SoundLibraryManifest> bundledLibraryManifest_ WEX_GUARDED_BY(lock_);
    std::vector<AlertSound> bundledSounds_ WEX_GUARDED_BY(lock_);
    // The system sounds in listing order, each with the file it was listed from.
    std::vector<std::pair<AlertSound, std::filesystem::path>> systemSounds_ WEX_GUARDED_BY(lock_);
    // A sound's id → the identifier its file was registered under; only grows.
    std::map<std::string, platform::audio::SystemSoundID> registeredSounds_ WEX_GUARDED_BY(lock_);

    Subject<std::vector<AlertSoundCollection>> collectionsSubject_;
    Subject<std::vector<AlertSound>> allSoundsSubject_;
};

// The built-in default sound: id and file "DefaultBatteryAlertSound", named
// by the localized "Power Down". Made once.
const AlertSound& defaultAlertSound();

// The name to show: a system sound's name as it stands (no system table of
// sound names exists here), any other through the localization bundle.
std::string localizedName(const AlertSound& sound);

} // namespace WexFoundation
