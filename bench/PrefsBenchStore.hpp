/*
 * Builds a composite settings store with a cloud scope and a group scope from parts the caller
 * supplies, so a benchmark can keep its own handles to them.
 */
#pragma once

// The settings store of the preference benchmarks: the iCloud stand-in in
// memory and the app-group scope on one suite file of the benchmark's folder.

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"

#include <filesystem>
#include <memory>

inline std::shared_ptr<WexFoundation::CompositeKeyValueStore> makePrefsBenchStore(
    const std::shared_ptr<platform::defaults::Defaults>& suite, const char* suiteName,
    std::shared_ptr<platform::cloudkvs::InMemoryKeyValueStore> cloud, std::shared_ptr<platform::keychain::Store> keychain,
    const std::filesystem::path& folder) {
    using WexFoundation::SettingsScope;
    WexFoundation::CompositeKeyValueStore::Environment environment;
    // Each scope with a suite name gets the same suite, whatever the name, and other scopes get
    // null. The lambda hands out a raw pointer, so its captured shared_ptr is what keeps the suite
    // alive.
    environment.defaults = [suite](const SettingsScope& scope) -> platform::defaults::Defaults* {
        return scope.suiteName() ? suite.get() : nullptr;
    };
    environment.cloud = std::move(cloud);
    // Returns a reference, so suite must not be null.
    environment.groupDefaults = [suite]() -> platform::defaults::Defaults& { return *suite; };
    environment.keychain = std::move(keychain);
    environment.signingLockPath = folder / "signing.lock";
    return WexFoundation::CompositeKeyValueStore::make({SettingsScope::cloud(), SettingsScope::group(suiteName)}, 5, 5,
                                                       environment);
}
