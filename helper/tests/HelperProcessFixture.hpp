#pragma once

// What the tests of the real WexloHelper process share: the helper started
// with its output on a pipe, the wait for its bus name, and this test's own
// settings store (where the signed scripting switch is stored), and the
// live devices it serves.

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/xpc/XPCNameHolder.hpp"
#include "testing/OutputChild.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace WexloHelperTesting {

// The helper with its standard error on the pipe the test reads; `environment`
// holds NAME=value words set for it alone.
struct HelperChild : WexTesting::OutputChild {
    explicit HelperChild(const std::optional<std::string>& launchContext, const std::vector<std::string>& environment = {})
        : OutputChild(arguments(launchContext, environment)) {}

    static std::vector<std::string> arguments(const std::optional<std::string>& launchContext,
                                              const std::vector<std::string>& environment) {
        std::vector<std::string> words{"/usr/bin/env"};
        if (launchContext) words.push_back("WEXLOHELPER_LAUNCH_CONTEXT=" + *launchContext);
        words.insert(words.end(), environment.begin(), environment.end());
        if (words.size() == 1) return {WEXLO_HELPER_EXECUTABLE};
        words.push_back(WEXLO_HELPER_EXECUTABLE);
        return words;
    }
};

// Waits until the bus name (the helper's own by default) is held by `process`.
inline bool helperNameHeldBy(pid_t process, std::chrono::milliseconds bound = std::chrono::seconds(30),
                             const std::string& name = WexFoundation::XPCServiceID::WexloHelper().name()) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto holder = platform::xpc::busNameHolder(name, std::chrono::seconds(2));
        if (holder && holder->processID == process) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The live device the running helper serves under this name; none when it lists none.
inline std::optional<WexFoundation::Device> liveDevice(const std::string& name) {
    try {
        for (const auto& entry : WexCore::DeviceFeedsClient({}).devices()) {
            if (entry.device.name == name) return entry.device;
        }
    } catch (const std::exception&) {
        // Not serving (yet).
    }
    return std::nullopt;
}

// The settings of this test's home, its suite and its keychain: the
// process's own stay in the home of the first test that used them.
inline std::shared_ptr<WexFoundation::CompositeKeyValueStore> homeSettings() {
    const std::shared_ptr<platform::defaults::Defaults> suite =
        platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), platform::paths::preferencesDirectory());
    auto environment = WexFoundation::CompositeKeyValueStore::Environment::process();
    environment.defaults = [suite](const WexFoundation::SettingsScope&) { return suite.get(); };
    environment.keychain = platform::keychain::makeFileStore(platform::keychain::defaultFileStoreFolder());
    return WexFoundation::CompositeKeyValueStore::make({WexFoundation::SettingsScope::appGroup()}, 5, 5, environment);
}

// Stores the signed scripting switch on in this test's home.
inline bool storeScriptingOn(WexFoundation::CompositeKeyValueStore& settings) {
    return settings.writeValue(true, WexFoundation::SettingsKey::scriptingEnabled, {WexFoundation::SettingsScope::appGroup()});
}

} // namespace WexloHelperTesting
