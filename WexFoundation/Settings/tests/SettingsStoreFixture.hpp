#pragma once

// A settings store over real suite files in a temporary folder, an in-memory
// iCloud store, a file keychain that fails on demand and a main queue on a
// manual clock, so no test depends on the process's shared instances.

#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/log/Logger.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation::SettingsTesting {
using platform::defaults::Defaults;

// The file keychain, with reads and writes that fail on demand and counts.
class FlakyKeychain : public platform::keychain::Store {
public:
    explicit FlakyKeychain(const std::filesystem::path& folder) : files_(platform::keychain::makeFileStore(folder)) {}

    std::optional<platform::keychain::Bytes> read(const platform::keychain::ItemQuery& query) override {
        {
            const std::lock_guard lock(mutex_);
            readAccounts.push_back(query.account.value_or(""));
        }
        if (readFailure) throw platform::keychain::KeychainError(*readFailure);
        return files_->read(query);
    }
    void update(const platform::keychain::ItemQuery& query, const platform::keychain::Bytes& secret) override {
        if (writeFailure) throw platform::keychain::KeychainError(*writeFailure);
        files_->update(query, secret);
    }
    void add(const platform::keychain::ItemQuery& item, const platform::keychain::Bytes& secret) override {
        if (writeFailure) throw platform::keychain::KeychainError(*writeFailure);
        files_->add(item, secret);
    }
    void replace(const platform::keychain::ItemQuery& item, const platform::keychain::Bytes& secret) override {
        if (writeFailure) throw platform::keychain::KeychainError(*writeFailure);
        files_->replace(item, secret);
    }
    bool remove(const platform::keychain::ItemQuery& query) override { return files_->remove(query); }
    void removeAll() override { files_->removeAll(); }
    std::string kind() const override { return "flaky"; }
    std::optional<std::uint64_t> changeCount() override { return files_->changeCount(); }

    // The failure reads or writes throw; none: they reach the files.
    std::optional<platform::keychain::KeychainError::Code> readFailure;
    std::optional<platform::keychain::KeychainError::Code> writeFailure;
    std::vector<std::string> readAccounts;

private:
    std::mutex mutex_;
    std::shared_ptr<platform::keychain::Store> files_;
};

// Collects the log lines of the store.
using StoreLog = WexTesting::LogLines;

class SettingsStoreTest : public ::testing::Test {
protected:
    static constexpr const char* kGroup = "T.group.org.example.Wexlo";

    SettingsStoreTest()
        : mainScope_(platform::dispatch::mainQueueInstance().install(
              std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}))),
          group(Defaults::open(kGroup, root() / "Preferences")),
          standard(Defaults::open("org.example.tool", root() / "Preferences")),
          cloud(std::make_shared<platform::cloudkvs::InMemoryKeyValueStore>(center)),
          keychain(std::make_shared<FlakyKeychain>(root() / "Keychain")) {}

    // The test's folder; in a child process started by runChildTest, the
    // parent's (WEXLO_SETTINGS_CHILD_ROOT).
    std::filesystem::path root() const {
        if (const char* parent = std::getenv("WEXLO_SETTINGS_CHILD_ROOT")) return parent;
        return folder.path();
    }
    std::string childEnvironment() const { return "WEXLO_SETTINGS_CHILD_ROOT=" + folder.path().string(); }

    // Settings changes reach the main queue, which runs on this fixture's
    // clock: let the queued work finish before the clock goes.
    ~SettingsStoreTest() override {
        CompositeKeyValueStore::setDisabledScopes({});
        drainMain();
    }

    CompositeKeyValueStore::Environment environment(bool observesCloud = true) {
        CompositeKeyValueStore::Environment environment;
        environment.defaults = [this](const SettingsScope& scope) -> Defaults* {
            if (scope.isContainer()) return standard.get();
            if (const auto* name = scope.suiteName(); name && *name == kGroup) return group.get();
            return nullptr;
        };
        environment.cloud = cloud;
        environment.observesCloudChanges = observesCloud;
        environment.groupDefaults = [this]() -> Defaults& { return *group; };
        environment.keychain = keychain;
        environment.signingLockPath = root() / "signing.lock";
        return environment;
    }

    std::shared_ptr<CompositeKeyValueStore> makeStore(bool observesCloud = true) {
        return CompositeKeyValueStore::make({SettingsScope::cloud(), groupScope(), SettingsScope::container()}, 5, 5,
                                            environment(observesCloud));
    }

    static SettingsScope groupScope() { return SettingsScope::group(kGroup); }

    // Runs what the main queue has due now.
    void drainMain() { platform::dispatch::mainQueue().sync([] {}); }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds)));
        drainMain();
    }

    platform::dispatch::ManualClock clock;
    WexTesting::TemporaryFolder folder;

private:
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope_;

protected:
    platform::dispatch::NotificationCenter center;
    std::shared_ptr<Defaults> group;
    std::shared_ptr<Defaults> standard;
    std::shared_ptr<platform::cloudkvs::InMemoryKeyValueStore> cloud;
    std::shared_ptr<FlakyKeychain> keychain;
};

} // namespace WexFoundation::SettingsTesting
