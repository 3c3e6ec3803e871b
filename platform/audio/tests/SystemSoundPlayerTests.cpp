#include "platform/audio/CanberraSystemSoundPlayer.hpp"
#include "platform/audio/RecordingSystemSoundPlayer.hpp"

#include "testing/TemporaryFolder.hpp"

#include <canberra.h>
#include <gtest/gtest.h>

#include <fstream>

namespace platform::audio {
namespace {

TEST(CanberraSystemSoundPlayer, MissingOrUnreadableFileIsRefusedWithNotFound) {
    WexTesting::TemporaryFolder folder;
    CanberraSystemSoundPlayer player;
    for (const auto& path : {folder.path() / "absent.ogg", folder.path()}) {
        try {
            (void)player.registerSound(path);
            ADD_FAILURE() << "registered " << path;
        } catch (const SystemSoundError& error) {
            EXPECT_EQ(error.code(), SystemSoundError::Code::notFound) << path;
        }
    }
}

TEST(CanberraSystemSoundPlayer, PlayingAnUnknownIdentifierOnlyLogs) {
    CanberraSystemSoundPlayer player;
    EXPECT_NO_THROW(player.play(kUserPreferredAlertSound + 1000));
}

TEST(RecordingSystemSoundPlayer, RecordsRegistrationsAndPlaysAndRefusesListedFiles) {
    RecordingSystemSoundPlayer player;
    const SystemSoundID first = player.registerSound("/sounds/a.ogg");
    const SystemSoundID second = player.registerSound("/sounds/b.ogg");
    EXPECT_NE(first, second);
    EXPECT_NE(first, kUserPreferredAlertSound);
    EXPECT_EQ(player.fileOf(second), "/sounds/b.ogg");

    player.failRegistration("/sounds/c.ogg", SystemSoundError::Code::notFound);
    EXPECT_THROW((void)player.registerSound("/sounds/c.ogg"), SystemSoundError);
    player.failRegistration("/sounds/c.ogg", std::nullopt);
    EXPECT_NO_THROW((void)player.registerSound("/sounds/c.ogg"));

    player.play(second);
    player.play(kUserPreferredAlertSound);
    EXPECT_EQ(player.plays(), (std::vector<SystemSoundID>{second, kUserPreferredAlertSound}));
    EXPECT_EQ(player.registrations().size(), 4u);
}

} // namespace
} // namespace platform::audio
