#include "WexFoundation/Logging/tests/ChildTest.hpp"
#include "SettingsStoreFixture.hpp"
#include "testing/ConfirmedWriters.hpp"

#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "WexBase/BuildIdentity.hpp"


using namespace WexFoundation;
using namespace WexFoundation::SettingsTesting;

namespace {

KeychainPasswordItem item(const std::shared_ptr<FlakyKeychain>& keychain, const std::string& account) {
    return KeychainPasswordItem(BuildIdentity::identifier("Wexlo.Settings"), account, BuildIdentity::appGroupIdentifier(),
                                keychain);
}

} // namespace

class SecureSettings : public SettingsStoreTest {
protected:
    std::shared_ptr<CompositeKeyValueStore> store = makeStore(false);
    const SettingsKey key = SettingsKey::scriptingEnabled;

    void SetUp() override { (void)store->registerKey<bool>(key, {groupScope()}, {}); }
    std::optional<Data> signature() { return group->dataForKey("scriptingEnabled.signature"); }
};

TEST_F(SecureSettings, SignedValueRoundTripsAndAnyTamperingReadsAsNothing) {
    ASSERT_TRUE(store->writeValue(true, key, {groupScope()}));
    ASSERT_TRUE(signature());
    EXPECT_EQ(signature()->size(), 64u);
    EXPECT_EQ(item(keychain, "scriptingEnabled.nonce").readData().size(), 32u);
    EXPECT_EQ(item(keychain, "SettingsSigningKey").readData().size(), 32u);
    EXPECT_EQ(store->readValue<bool>(key), true);

    StoreLog log;
    // The value changed behind the store's back, signature kept.
    group->setValue(false, "scriptingEnabled");
    EXPECT_EQ(store->readValue<bool>(key), std::nullopt);
    EXPECT_TRUE(log.contains("Invalid signature for key \"scriptingEnabled\""));

    // The nonce deleted.
    ASSERT_TRUE(store->writeValue(true, key, {groupScope()}));
    item(keychain, "scriptingEnabled.nonce").deleteItem();
    EXPECT_EQ(store->readValue<bool>(key), std::nullopt);
    EXPECT_TRUE(log.contains("Signing nonce not found for \"scriptingEnabled\""));

    // A signature copied from another secure key.
    const SettingsKey other("otherSecure", true);
    (void)store->registerKey<bool>(other, {groupScope()}, {});
    ASSERT_TRUE(store->writeValue(true, key, {groupScope()}));
    ASSERT_TRUE(store->writeValue(true, other, {groupScope()}));
    group->setValue(*group->dataForKey("otherSecure.signature"), "scriptingEnabled.signature");
    EXPECT_EQ(store->readValue<bool>(key), std::nullopt);
    EXPECT_EQ(store->readValue<bool>(other), true);

    // No key, nonce or signature in any log line.
    const auto signingKey = item(keychain, "SettingsSigningKey").readData();
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find(std::string(signingKey.begin(), signingKey.end())), std::string::npos);
    }
}

TEST_F(SecureSettings, ErasingLeavesTheSignatureAndTheCloudNeverGivesASecureValue) {
    ASSERT_TRUE(store->writeValue(true, key, {groupScope()}));
    store->eraseValue(key, {groupScope()});
    EXPECT_EQ(group->value("scriptingEnabled"), std::nullopt);
    EXPECT_TRUE(signature());

    const SettingsKey cloudSecure("cloudSecure", true);
    (void)store->registerKey<bool>(cloudSecure, {SettingsScope::cloud()}, {});
    cloud->setRemoteValue(Value(true), "cloudSecure");
    EXPECT_EQ(store->readValue<bool>(cloudSecure), std::nullopt);
}

TEST_F(SecureSettings, UnsignedTwinOfASecureKeyNeverReadsOrWritesItUnsigned) {
    const SettingsKey literal = "scriptingEnabled";
    const auto twinStore = makeStore(false);
    (void)twinStore->registerKey<bool>(literal, {groupScope()}, {});
    // An unsigned value written behind the store is refused.
    group->setValue(true, "scriptingEnabled");
    EXPECT_EQ(twinStore->readValue<bool>(literal), std::nullopt);
    // Its write is signed.
    ASSERT_TRUE(twinStore->writeValue(true, literal, {groupScope()}));
    EXPECT_TRUE(signature());
    EXPECT_EQ(store->readValue<bool>(key), true);
}

TEST_F(SecureSettings, AKeyOrNonceThatCannotBeStoredStoresNothingAndThePropertyGoesBack) {
    keychain->writeFailure = platform::keychain::KeychainError::Code::ioError;
    StoreLog log;
    EXPECT_FALSE(store->writeValue(true, key, {groupScope()}));
    EXPECT_EQ(group->value("scriptingEnabled"), std::nullopt);
    EXPECT_FALSE(signature());
    EXPECT_TRUE(log.contains("Error signing value for \"scriptingEnabled\""));
    // Why, for a user: the keychain's own words; the locked modify throws it.
    std::string why;
    EXPECT_FALSE(store->writeValue(true, key, {groupScope()}, &why));
    EXPECT_EQ(why, "The keychain could not keep the key that signs this setting: keychain: ioError");
    try {
        (void)store->modifyValue<bool>(key, {groupScope()}, [](std::optional<bool>& value) {
            value = true;
            return true;
        });
        ADD_FAILURE() << "a value that cannot be signed was stored";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), why);
    }
    EXPECT_EQ(group->value("scriptingEnabled"), std::nullopt);

    const auto property = SettingsKeyBacked<bool>::make(false, key, {groupScope()}, store);
    std::vector<bool> seen;
    const auto observation = property->projectedValue()->observe({}, [&](const bool& value) { seen.push_back(value); });
    property->setWrappedValue(true);
    EXPECT_FALSE(property->wrappedValue());
    EXPECT_EQ(group->value("scriptingEnabled"), std::nullopt);
    EXPECT_FALSE(seen.empty());
    EXPECT_FALSE(seen.back());

    // With the key stored but the nonce refused: still nothing stored.
    keychain->writeFailure = std::nullopt;
    ASSERT_TRUE(store->writeValue(false, key, {groupScope()}));
    keychain->writeFailure = platform::keychain::KeychainError::Code::ioError;
    EXPECT_FALSE(store->writeValue(true, key, {groupScope()}));
    EXPECT_EQ(group->value("scriptingEnabled"), Value(false));
    EXPECT_EQ(store->readValue<bool>(key), false);
}

TEST_F(SecureSettings, SigningKeyIsReadOnceAndAKeychainErrorLeavesItAlone) {
    ASSERT_TRUE(store->writeValue(true, key, {groupScope()}));
    const Data stored = item(keychain, "SettingsSigningKey").readData();
    const auto keyReads = [&] {
        return std::count(keychain->readAccounts.begin(), keychain->readAccounts.end(), "SettingsSigningKey");
    };
    const auto readsBefore = keyReads();
    for (int index = 0; index < 3; ++index) {
        ASSERT_TRUE(store->writeValue(index % 2 == 0, key, {groupScope()}));
        EXPECT_EQ(store->readValue<bool>(key), index % 2 == 0);
    }
    EXPECT_EQ(keyReads(), readsBefore);

    // Another process (a new store) cannot read the keychain: it fails its
    // write and makes no new key.
    const auto otherProcess = makeStore(false);
    (void)otherProcess->registerKey<bool>(key, {groupScope()}, {});
    keychain->readFailure = platform::keychain::KeychainError::Code::interactionNotAllowed;
    EXPECT_FALSE(otherProcess->writeValue(true, key, {groupScope()}));
    keychain->readFailure = std::nullopt;
    EXPECT_EQ(item(keychain, "SettingsSigningKey").readData(), stored);
    EXPECT_EQ(group->value("scriptingEnabled"), Value(true));
    EXPECT_EQ(otherProcess->readValue<bool>(key), true);
}

// The second writer of the next test, run in a child process.
TEST_F(SecureSettings, ChildWritesTheSecureKeyFortyTimes) {
    if (!std::getenv("WEXLO_SETTINGS_CHILD_ROOT")) GTEST_SKIP() << "runs only as a child";
    bool failed = false;
    for (int index = 0; index < 40 && !failed; ++index) failed = !store->writeValue(index % 2 == 0, key, {groupScope()});
    EXPECT_FALSE(failed);
    // The parent is still writing: end before exit handlers tear down what
    // this process's defaults watcher may be delivering to.
    WexTesting::endWriter(failed);
}

// Two processes writing the secure key at once: each signature goes in with
// its value and nonce under one lock, so the last write always verifies.
TEST_F(SecureSettings, ConcurrentWritersInTwoProcessesLeaveAVerifiedValue) {
    ASSERT_TRUE(store->writeValue(true, key, {groupScope()})); // the signing key exists before the child starts
    const int status = runChildTest("SecureSettings.ChildWritesTheSecureKeyFortyTimes", {childEnvironment()}, [&] {
        for (int index = 0; index < 40; ++index) ASSERT_TRUE(store->writeValue(index % 2 == 1, key, {groupScope()}));
    });
    EXPECT_EQ(status, 0);
    const auto stored = group->boolForKey("scriptingEnabled");
    ASSERT_TRUE(stored);
    EXPECT_EQ(store->readValue<bool>(key), stored);
}
