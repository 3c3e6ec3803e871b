#pragma once

// The uninstall tasks in a temporary home: HOME and WEXLO_HOME point into a
// temporary folder, the trash is that home's, the main queue and the worker
// are queues a test drains, alerts are answered by the test, the keychain is
// a file store in the temporary home and the app group's suite is a suite
// of the temporary preferences folder.

#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/LogLines.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace UninstallTesting {

namespace fs = std::filesystem;

inline void writeFile(const fs::path& path, const std::string& text = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class UninstallTest : public ::testing::Test {
protected:
    UninstallTest() {
        WexFoundation::DiskLog::flush();
        environment.set("HOME", home().string());
        environment.set("WEXLO_HOME", (home() / "wexlo").string());
        environment.set("XDG_DATA_HOME", (home() / ".local/share").string());
        fs::create_directories(home() / "wexlo");
        context.alerts = alerts;
        context.keychain = platform::keychain::makeFileStore(platform::keychain::defaultFileStoreFolder());
        context.autostartEntry = home() / ".config/autostart/helper.desktop";
        context.executable = home() / "build/Wexlo";
        context.trash = trash();
    }
    ~UninstallTest() override { drain(); }

    fs::path home() const { return folder.path(); }
    fs::path trash() const { return home() / ".local/share/Trash"; }
    // The names in the trash's files folder, sorted.
    std::vector<std::string> trashed() const {
        std::vector<std::string> names;
        std::error_code error;
        for (fs::directory_iterator it(trash() / "files", error), end; !error && it != end; it.increment(error)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Lets the worker's and the main queue's work run (twice: each may post to the other).
    void drain() {
        for (int round = 0; round < 3; ++round) {
            context.worker.sync([] {});
            platform::dispatch::mainQueue().sync([] {});
        }
    }

    // Performs the task on the main queue and returns its outcome once reported.
    std::optional<WexBase::Outcome<void>> run(Wexlo::UninstallerTask& task) {
        std::optional<WexBase::Outcome<void>> outcome;
        platform::dispatch::mainQueue().sync([&] {
            task.perform([&](const WexBase::Outcome<void>& reported) {
                EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
                EXPECT_FALSE(outcome) << "reported twice";
                outcome = reported;
            });
        });
        drain();
        return outcome;
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>("main"));
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    Wexlo::UninstallContext context;
    WexTesting::LogLines logs{[] { WexFoundation::DiskLog::flush(); }};
};

} // namespace UninstallTesting
