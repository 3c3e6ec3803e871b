#pragma once

// A temporary desktop for the launcher's tests: two data directories (home
// and system) with desktop entries, real programs whose access times the test
// sets, a defaults suite in the folder and a main queue of the test's own.

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/workspace/DesktopWorkspace.hpp"

#include "WexBase/Date.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace WexNowPlaying::testing {

// 2026-06-15 12:00:00 UTC.
inline const WexBase::Date kNow = WexBase::Date::fromUnixTime(1781524800.0);
inline constexpr double kDay = 86400.0;

struct LauncherFixture : ::testing::Test {
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::filesystem::path home = folder.path() / "home";
    std::filesystem::path system = folder.path() / "system";
    std::filesystem::path bin = folder.path() / "bin";
    std::shared_ptr<platform::defaults::Defaults> defaults =
        platform::defaults::Defaults::open("group", folder.path() / "Preferences");
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(
            std::make_shared<platform::dispatch::DispatchQueue>("LauncherMain"));

    LauncherFixture() {
        environment.set("TZ", "UTC");
        environment.set("LC_ALL", "C.UTF-8");
        environment.set("LANGUAGE", std::nullopt);
        environment.set("PATH", bin.string());
        std::filesystem::create_directories(bin);
    }

    // An executable in bin last read at `lastUsed` (none: no program).
    std::filesystem::path program(const std::string& name, WexBase::Date lastUsed) {
        const auto path = bin / name;
        std::ofstream(path) << "#!/bin/sh\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        const double seconds = std::floor(lastUsed.unixTime());
        const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {0, UTIME_OMIT}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Writes "<root>/applications/<relative>" with the text after its group line.
    std::filesystem::path entry(const std::filesystem::path& root, const std::string& relative, const std::string& text) {
        const auto path = root / "applications" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "[Desktop Entry]\n" << text;
        return path;
    }

    // A media player entry in home whose program was last used at `lastUsed`.
    std::filesystem::path player(const std::string& identifier, const std::string& name, WexBase::Date lastUsed) {
        program(identifier, lastUsed);
        return entry(home, identifier + ".desktop",
                     "Type=Application\nName=" + name + "\nExec=" + identifier + " %U\nCategories=Audio;Player;\n");
    }

    std::shared_ptr<platform::workspace::DesktopWorkspace> workspace() const {
        return std::make_shared<platform::workspace::DesktopWorkspace>(
            platform::workspace::DesktopWorkspace::Options{.dataDirectories = {home, system}});
    }

    std::vector<std::filesystem::path> folders() const { return {home / "applications", system / "applications"}; }
};

} // namespace WexNowPlaying::testing
