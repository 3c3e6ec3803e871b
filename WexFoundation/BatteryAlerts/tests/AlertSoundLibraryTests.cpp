#include "WexFoundation/BatteryAlerts/AlertSoundLibrary.hpp"

#include "platform/audio/RecordingSystemSoundPlayer.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace WexFoundation {
namespace {

using platform::audio::RecordingSystemSoundPlayer;

void writeSoundLibraryFile(const std::filesystem::path& path, const std::string& contents = "sound") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string soundManifestEntry(const std::string& id, const std::string& name, const std::string& extra = {}) {
    return "<dict><key>id</key><string>" + id + "</string><key>name</key><string>" + name + "</string>" + extra +
           "</dict>";
}

std::string soundManifest(const std::string& entries, const std::string& versions =
                              "<key>manifestVersion</key><integer>1</integer><key>contentVersion</key><integer>7</integer>") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + versions +
           "<key>sounds</key><array>" + entries + "</array></dict></plist>";
}

std::vector<std::string> soundNames(const std::vector<AlertSound>& sounds) {
    std::vector<std::string> names;
    for (const auto& sound : sounds) names.push_back(sound.name);
    return names;
}

// A sounds folder with a manifest and its files, and a theme folder of system sounds.
class AlertSoundLibraryTest : public ::testing::Test {
protected:
    AlertSoundLibraryTest() {
        writeSoundLibraryFile(sounds() / "Sounds.plist",
                              soundManifest(soundManifestEntry("zeta", "zeta") +
                                            soundManifestEntry("Ping", "Ping", "<key>customFilename</key><string>PingTone</string>") +
                                            soundManifestEntry("bell", "bell") +
                                            soundManifestEntry("egg", "Alpha", "<key>isEasterEgg</key><true/>") +
                                            soundManifestEntry("DefaultBatteryAlertSound", "Power Down")));
        for (const char* file : {"zeta.ogg", "PingTone.ogg", "bell.ogg", "egg.ogg", "DefaultBatteryAlertSound.ogg"}) {
            writeSoundLibraryFile(sounds() / file);
        }
        for (const char* file : {"bell.oga", "Zap.OGA", "events/alarm.oga", "notes.wav", "other.caf"}) {
            writeSoundLibraryFile(system() / file);
        }
    }

    std::filesystem::path sounds() const { return root_.path() / "Sounds"; }
    std::filesystem::path system() const { return root_.path() / "theme" / "stereo"; }
    AlertSoundLibrary::Locations locations() const { return {sounds(), system()}; }

    WexTesting::TemporaryFolder root_;
    std::shared_ptr<RecordingSystemSoundPlayer> player_ = std::make_shared<RecordingSystemSoundPlayer>();
};

TEST_F(AlertSoundLibraryTest, CollectionsAreSortedByNameWithProductSoundsFirst) {
    AlertSoundLibrary library(locations(), player_);
    std::vector<std::vector<AlertSoundCollection>> published;
    auto token = library.collectionsPublisher().sink([&](const auto& value) { published.push_back(value); });

    const auto collections = library.fetchCollections();
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].id, "WEXLO");
    EXPECT_EQ(collections[0].localizedName, "Wexlo Sounds");
    EXPECT_EQ(soundNames(collections[0].sounds), (std::vector<std::string>{"Alpha", "Ping", "Power Down", "bell", "zeta"}));
    EXPECT_EQ(collections[1].id, "SYSTEM");
    // Capitals sort first; any case of the extension counts; subfolders are listed; other extensions are not.
    EXPECT_EQ(soundNames(collections[1].sounds), (std::vector<std::string>{"Zap", "alarm", "bell"}));
    EXPECT_TRUE(collections[1].sounds[0].isSystemSound());
    EXPECT_EQ(library.allSounds().size(), 8u);
    EXPECT_EQ(library.collections(), collections);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], collections);
    EXPECT_EQ(library.bundledLibraryManifest()->contentVersion, 7);

    // "bell" is in both collections: the product's comes first.
    const auto bell = library.sound("bell");
    ASSERT_TRUE(bell.has_value());
    EXPECT_FALSE(bell->isSystemSound());
    EXPECT_FALSE(library.sound("Bell").has_value());

    const auto withoutEggs = library.collections(false);
    EXPECT_EQ(soundNames(withoutEggs[0].sounds), (std::vector<std::string>{"Ping", "Power Down", "bell", "zeta"}));
    EXPECT_EQ(library.collections(true), collections);
}

TEST_F(AlertSoundLibraryTest, AnUnreadableManifestLeavesOnlyTheDefaultSoundAndIsNotReadAgain) {
    const std::vector<std::pair<std::string, std::string>> manifests = {
        {"missing", ""},
        {"no contentVersion",
         soundManifest(soundManifestEntry("a", "a"), "<key>manifestVersion</key><integer>1</integer>")},
        {"sound without name", soundManifest("<dict><key>id</key><string>a</string></dict>")},
        {"easter egg flag as text",
         soundManifest(soundManifestEntry("a", "a", "<key>isEasterEgg</key><string>yes</string>"))},
        {"not a property list", "garbage"},
    };
    for (const auto& [label, contents] : manifests) {
        std::filesystem::remove(sounds() / "Sounds.plist");
        if (!contents.empty()) writeSoundLibraryFile(sounds() / "Sounds.plist", contents);
        AlertSoundLibrary library(locations(), player_);
        EXPECT_EQ(library.fetchCollections()[0].sounds, std::vector<AlertSound>{defaultAlertSound()}) << label;
        EXPECT_FALSE(library.bundledLibraryManifest().has_value()) << label;

        writeSoundLibraryFile(sounds() / "Sounds.plist", soundManifest(soundManifestEntry("a", "a")));
        EXPECT_EQ(library.fetchCollections()[0].sounds, std::vector<AlertSound>{defaultAlertSound()}) << label;
    }
}

TEST_F(AlertSoundLibraryTest, EmptyListsAreLoadedAgainAtTheNextFetch) {
    writeSoundLibraryFile(sounds() / "Sounds.plist", soundManifest(""));
    std::filesystem::remove_all(system());
    AlertSoundLibrary library(locations(), player_);
    auto collections = library.fetchCollections();
    EXPECT_TRUE(collections[0].sounds.empty());
    EXPECT_TRUE(collections[1].sounds.empty());

    writeSoundLibraryFile(sounds() / "Sounds.plist", soundManifest(soundManifestEntry("zeta", "zeta")));
    writeSoundLibraryFile(system() / "bell.oga");
    collections = library.fetchCollections();
    EXPECT_EQ(soundNames(collections[0].sounds), std::vector<std::string>{"zeta"});
    EXPECT_EQ(soundNames(collections[1].sounds), std::vector<std::string>{"bell"});
}

TEST_F(AlertSoundLibraryTest, FilesAreResolvedByIdInsideTheirFolders) {
    AlertSoundLibrary library(locations(), player_);
    (void)library.fetchCollections();
    const auto fallback = sounds() / "DefaultBatteryAlertSound.ogg";
    EXPECT_EQ(library.fallbackSoundURL(), fallback);
    const auto bell = system() / "bell.oga";

    struct Case {
        const char* label;
        AlertSound sound;
        std::filesystem::path expected;
    };
    const std::vector<Case> cases = {
        {"id as file name", AlertSound("zeta", "zeta", false, false, std::nullopt), sounds() / "zeta.ogg"},
        {"custom file name", AlertSound("Ping", "Ping", false, false, "PingTone"), sounds() / "PingTone.ogg"},
        {"names carried by the sound are not used",
         AlertSound("Ping", "x", false, false, "../../theme/stereo/bell"), sounds() / "PingTone.ogg"},
        {"default sound", defaultAlertSound(), fallback},
        {"unlisted sound", AlertSound("Rise", "Rise", false, false, std::nullopt), fallback},
        {"traversal id", AlertSound("../theme/stereo/bell", "x", false, false, std::nullopt), fallback},
        {"id with NUL", AlertSound(std::string("zeta\0x", 6), "x", false, false, std::nullopt), fallback},
        {"system sound", AlertSound("bell", "bell", true, false, std::nullopt), bell},
        {"system sound in a subfolder", AlertSound("alarm", "alarm", true, false, std::nullopt),
         system() / "events" / "alarm.oga"},
        {"system sound capitals", AlertSound("Zap", "Zap", true, false, std::nullopt), system() / "Zap.OGA"},
        {"system sound the theme lacks", AlertSound("Glass", "Glass", true, false, std::nullopt), bell},
        {"system traversal", AlertSound("../../Sounds/zeta", "../../Sounds/zeta", true, false, std::nullopt), bell},
    };
    for (const auto& item : cases) EXPECT_EQ(library.fileURL(item.sound), item.expected) << item.label;
}

TEST_F(AlertSoundLibraryTest, ManifestNamesThatLeaveTheFolderGetTheFallback) {
    writeSoundLibraryFile(root_.path() / "outside.ogg");
    std::filesystem::create_symlink(root_.path() / "outside.ogg", sounds() / "linked.ogg");
    writeSoundLibraryFile(sounds() / "Sounds.plist",
                          soundManifest(soundManifestEntry("up", "up", "<key>customFilename</key><string>../outside</string>") +
                                        soundManifestEntry("linked", "linked") +
                                        soundManifestEntry("dot", "dot", "<key>customFilename</key><string>..</string>")));
    AlertSoundLibrary library(locations(), player_);
    (void)library.fetchCollections();
    for (const char* id : {"up", "linked", "dot"}) {
        EXPECT_EQ(library.fileURL(AlertSound(id, id, false, false, std::nullopt)), library.fallbackSoundURL()) << id;
    }
}

TEST_F(AlertSoundLibraryTest, PlayingRegistersOnceAndRetriesAFailedRegistration) {
    AlertSoundLibrary library(locations(), player_);
    (void)library.fetchCollections();
    const AlertSound zeta("zeta", "zeta", false, false, std::nullopt);
    library.play(zeta);
    library.play(zeta);
    ASSERT_EQ(player_->registrations(), std::vector<std::filesystem::path>{sounds() / "zeta.ogg"});
    const auto zetaID = player_->plays().at(0);
    EXPECT_EQ(player_->plays(), (std::vector<platform::audio::SystemSoundID>{zetaID, zetaID}));
    EXPECT_EQ(player_->fileOf(zetaID), sounds() / "zeta.ogg");

    const AlertSound bell("bell", "bell", true, false, std::nullopt);
    player_->failRegistration(system() / "bell.oga", platform::audio::SystemSoundError::Code::notFound);
    library.play(bell);
    EXPECT_EQ(player_->plays().back(), platform::audio::kUserPreferredAlertSound);
    player_->failRegistration(system() / "bell.oga", std::nullopt);
    library.play(bell);
    EXPECT_EQ(player_->registrations().size(), 3u);
    EXPECT_EQ(player_->fileOf(player_->plays().back()), system() / "bell.oga");
}

TEST(AlertSoundDefaults, DefaultSoundAndLocalizedNames) {
    const AlertSound& sound = defaultAlertSound();
    EXPECT_EQ(sound.id, "DefaultBatteryAlertSound");
    EXPECT_EQ(sound.name, "Power Down");
    EXPECT_EQ(sound.customFilename, "DefaultBatteryAlertSound");
    EXPECT_FALSE(sound.isSystemSound());
    EXPECT_FALSE(sound.isEasterEgg());
    EXPECT_EQ(localizedName(AlertSound("bell", "bell", true, false, std::nullopt)), "bell");
    EXPECT_EQ(localizedName(sound), "Power Down");
}

} // namespace
} // namespace WexFoundation

namespace WexFoundation {
namespace {

TEST(AlertSoundLibraryResources, EveryShippedSoundHasItsOwnOggFile) {
    auto player = std::make_shared<platform::audio::RecordingSystemSoundPlayer>();
    AlertSoundLibrary library(AlertSoundLibrary::installedLocations(), player);
    const auto collections = library.fetchCollections();
    ASSERT_TRUE(library.bundledLibraryManifest().has_value());
    EXPECT_GE(collections[0].sounds.size(), 2u);
    for (const auto& sound : collections[0].sounds) {
        const auto file = library.fileURL(sound);
        EXPECT_TRUE(sound.id == "DefaultBatteryAlertSound" || file != library.fallbackSoundURL()) << sound.id;
        std::ifstream in(file, std::ios::binary);
        std::string magic(4, '\0');
        in.read(magic.data(), 4);
        EXPECT_EQ(magic, "OggS") << file;
    }
}

} // namespace
} // namespace WexFoundation
