/*
 * Runs the controller state against a defaults suite in a temporary folder and a keychain that is
 * either scripted in memory or a real store. The tests plant values in the suite or the keychain,
 * call the state, then compare both stores and the captured log, because several failures are
 * swallowed and show up nowhere else. Two of them start this same binary again with a gtest
 * filter, hand the folder over in an environment variable and read the child's key from its
 * standard output. The child tests skip themselves when that variable is unset, so an ordinary run
 * passes over them.
 */
#include "mobile-device-client/Controller/MobileDevicesControllerState.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"

#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/crypto/ChaChaPoly.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/keychain/Keychain.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/KeyringDaemon.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Data;
using WexBase::Value;
using ControllerState = MobileDevicesControllerState;
using KeyError = ControllerState::EncryptionKeyError;
using KeychainError = FakeKeychain::Error;
namespace fs = std::filesystem;

// The tests write to and read from the suite directly under these strings, so they must equal the
// keys the state uses. With a differing string a planted value would go unseen and the test would
// check nothing.
constexpr const char* kBlueprintsKey = "MobileDevicesControllerState.encryptedBlueprintDataByUDID";
constexpr const char* kBatteryDatesKey = "MobileDevicesControllerState.lastBatteryRefreshDateByUDID";
constexpr const char* kErrorsKey = "MobileDevicesControllerState.errorHistoryByUDID";
// The scripted keychain finds items by account alone, so these two names are what keeps the
// current and the legacy key apart there.
constexpr const char* kCurrent = "MobileDevicesControllerKeyV2";
constexpr const char* kLegacy = "MobileDevicesControllerKey";

// The high half of a byte comes first and zeros are kept, so 0x05 becomes "05" and a 32-byte key
// gives exactly 64 characters. The secret service test below relies on that length when it cuts
// the key out of a child's output.
std::string hexText(const platform::crypto::SymmetricKey& key) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : key.bytes()) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// A suite file of its own, a scripted keychain and the captured log.
class ControllerStateTest : public ::testing::Test {
protected:
    // The callbacks in `access` point back at the fake keychain that made them, and the suite is
    // passed by reference, so both must outlive the returned state.
    std::unique_ptr<ControllerState> makeState(KeychainAccess access) {
        return std::make_unique<ControllerState>(*defaults, "TEAM.group.test", std::move(access));
    }
    Data key(std::uint8_t fill) const { return Data(32, fill); }

    CapturedMobileDeviceLog log;
    WexTesting::TemporaryFolder folder;
    // Members are built in order and destroyed in reverse, so `folder` has to stay above this one:
    // its path is needed here, and the suite is let go before the folder.
    std::shared_ptr<platform::defaults::Defaults> defaults =
        platform::defaults::Defaults::open("group.test", folder.path());
    FakeKeychain keychain;
};

// A row arranges the stores, then asks one state for the key twice. The second call shows that a
// refusal stays a refusal and that a successful first call leaves the keychain in a state that
// yields the same key.
TEST_F(ControllerStateTest, KeyAcquisitionCases) {
    struct Row {
        const char* name;
        std::function<void(FakeKeychain&, platform::defaults::Defaults&)> arrange;
        std::optional<KeyError::Case> failure;     // else a key of 32 bytes
        std::optional<std::uint8_t> keyFill;        // the key's bytes, when known
        // Not compared when a row has neither a known fill nor a failure. A newly created key has
        // unknown bytes, so that row checks just the item count and the length.
        std::map<std::string, Data> itemsAfter;     // by account; nullopt fill: current present
        const char* logText;
    };
    const Row rows[] = {
        {"current only", [](auto& k, auto&) { k.items[kCurrent] = Data(32, 1); }, std::nullopt, 1,
         {{kCurrent, Data(32, 1)}}, nullptr},
        {"legacy only migrates and deletes the legacy item", [](auto& k, auto&) { k.items[kLegacy] = Data(32, 2); },
         std::nullopt, 2, {{kCurrent, Data(32, 2)}}, nullptr},
        {"migration losing the race keeps the legacy item",
         [](auto& k, auto&) {
             // Adding the current item makes the fake store the 3-filled key first and then report
             // a duplicate. The state must give up its own copy and return what was persisted, so
             // the result is 3 and not 2. The legacy item stays because its bytes are not the ones
             // now under the current account.
             k.items[kLegacy] = Data(32, 2);
             k.raceBytes = Data(32, 3);
         },
         std::nullopt, 3, {{kCurrent, Data(32, 3)}, {kLegacy, Data(32, 2)}},
         "Encryption key was created concurrently; reading the persisted key"},
        {"delete failure after migration is a warning",
         [](auto& k, auto&) {
             // The current item has already been added when the deletion throws, so the migration
             // counts as done: the key is returned and both items remain.
             k.items[kLegacy] = Data(32, 2);
             k.deleteFailure = KeychainError::unhandledError(-34018);
         },
         std::nullopt, 2, {{kCurrent, Data(32, 2)}, {kLegacy, Data(32, 2)}},
         "Deleting legacy encryption key (SecItemDelete) failed after migration: Keychain OSStatus=-34018"},
        {"invalid legacy key migrates nothing", [](auto& k, auto&) { k.items[kLegacy] = Data(31, 2); },
         KeyError::Case::invalidKeyLength, std::nullopt, {{kLegacy, Data(31, 2)}},
         "Encryption key validation failed: expected 32 bytes, found 31; refusing to replace key"},
        {"short current key is kept", [](auto& k, auto&) { k.items[kCurrent] = Data(16, 4); },
         KeyError::Case::invalidKeyLength, std::nullopt, {{kCurrent, Data(16, 4)}},
         "Encryption key validation failed: expected 32 bytes, found 16; refusing to replace key"},
        {"no key but blueprints stored",
         [](auto&, auto& d) { d.setValue(Value(Value::Dictionary{{"A", Value(Data(40, 0))}}), kBlueprintsKey); },
         KeyError::Case::missingKeyForExistingBlueprints, std::nullopt, {},
         "Encryption keys are missing but stored blueprints exist; refusing to create a replacement key"},
        {"first run creates the current key", [](auto&, auto&) {}, std::nullopt, std::nullopt, {}, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new keychain per row keeps items and scripted failures from leaking into the next one.
        // It is declared before the state whose callbacks use it.
        FakeKeychain fake;
        // The suite is shared by the rows. Without this the blueprints planted by the missing-key
        // row would make the first-run row fail with the same error.
        defaults->removeValue(kBlueprintsKey);
        row.arrange(fake, *defaults);
        const auto state = makeState(fake.access());
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (row.failure) {
                // Other exception types are not caught here, so a keychain error in place of the
                // expected refusal escapes and fails the test.
                try {
                    (void)state->encryptionKey();
                    ADD_FAILURE() << "no error";
                } catch (const KeyError& error) {
                    EXPECT_EQ(error.errorCase(), *row.failure);
                }
            } else {
                const auto acquired = state->encryptionKey();
                ASSERT_EQ(acquired.bitCount(), 256u);
                if (row.keyFill) EXPECT_EQ(Data(acquired.bytes().begin(), acquired.bytes().end()), key(*row.keyFill));
            }
        }
        // For the first-run row, a single item after two attempts also shows that the second call
        // reused the key of the first.
        if (row.keyFill || row.failure) {
            EXPECT_EQ(fake.items, row.itemsAfter);
        } else {
            ASSERT_EQ(fake.items.size(), 1u);
            EXPECT_EQ(fake.items.at(kCurrent).size(), 32u);
        }
        // A refusal is logged on both attempts. A migration message appears once, as the current
        // item exists by the second attempt. The log is shared by the rows, so these counts hold
        // only while no two rows expect the same text.
        if (row.logText) EXPECT_EQ(log.count(row.logText), row.failure ? 2u : 1u);
        // This covers the race row too: the duplicate reported there is an expected outcome and
        // must not be logged as a failed add.
        EXPECT_FALSE(log.contains("[MobileDevicesControllerState] Adding current")) << "no add fails here";
    }
}

TEST_F(ControllerStateTest, KeychainReadErrorsFailAcquisitionWithTheirText) {
    // The fake throws this before it looks for the item, so the state sees something other than
    // the "no password" error of an absent item. It must reach the caller as it is and not be
    // taken for a first run.
    keychain.readFailure = KeychainError::unhandledError(-25308);
    const auto state = makeState(keychain.access());
    EXPECT_THROW((void)state->encryptionKey(), KeychainError);
    EXPECT_TRUE(log.contains("Reading encryption key current (SecItemCopyMatching) failed: Keychain OSStatus=-25308"));
}

TEST_F(ControllerStateTest, BlueprintsRoundTripAndSkipWhatDoesNotOpen) {
    const auto state = makeState(keychain.access());
    EXPECT_TRUE(state->blueprints().empty());
    EXPECT_EQ(keychain.reads, 0) << "no blueprints: the keychain is not touched";

    auto phone = sampleDevice("00008030-000000000000000A", "Phone A");
    auto leWithoutPeripheral = sampleDevice("00008030-000000000000000B");
    // Same kind of device as the next one but without a peripheral identifier. Storing it has no
    // effect, which is why two entries and not three are expected below.
    leWithoutPeripheral.connectionType = MobileDevice::ConnectionType::bluetoothLE;
    auto leWithPeripheral = sampleDevice("00008030-000000000000000C");
    leWithPeripheral.connectionType = MobileDevice::ConnectionType::bluetoothLE;
    leWithPeripheral.bluetoothPeripheralIdentifier = WexBase::UUID();
    state->storeBlueprint(phone);
    state->storeBlueprint(leWithoutPeripheral);
    state->storeBlueprint(leWithPeripheral);
    // The first stored blueprint created this key, as the keychain was empty until then.
    ASSERT_EQ(keychain.items.at(kCurrent).size(), 32u);

    auto stored = state->encryptedBlueprintDataByUDID();
    ASSERT_EQ(stored.size(), 2u);
    // A 12-byte nonce and a 16-byte tag make 28 bytes even around an empty text, so a shorter
    // value cannot be a sealed box.
    EXPECT_GE(stored.at(phone.id).size(), 28u);
    // The stored form is nonce, ciphertext, tag of the binary property list.
    const platform::crypto::SymmetricKey key(keychain.items.at(kCurrent));
    // Opening with the key taken straight from the keychain shows that the state sealed with the
    // persisted key and not with one held just in memory.
    const Data opened =
        platform::crypto::ChaChaPoly::open(platform::crypto::ChaChaPoly::SealedBox::fromCombined(stored.at(phone.id)), key);
    EXPECT_EQ(WexFoundation::Coding::fromPropertyList<MobileDevice>(opened), phone);
    EXPECT_EQ(std::string(opened.begin(), opened.begin() + 8), "bplist00");

    // A 20-byte value, a flipped byte and a value that is no data: skipped, kept.
    auto flipped = stored.at(leWithPeripheral.id);
    // Index 20 lies behind the 12-byte nonce, so the flip hits the ciphertext and the tag no
    // longer matches. It is done on a copy, which leaves the good entry readable.
    flipped[20] ^= 0x01;
    // The callback dereferences the current value, so the two blueprints must already be stored.
    // Three entries join them, giving the five counted below.
    defaults->modifyValue(kBlueprintsKey, [&](const std::optional<Value>& current) -> std::optional<Value> {
        auto dictionary = *current->dictionaryValue();
        dictionary.set("short", Value(Data(20, 9)));
        dictionary.set("flipped", Value(flipped));
        dictionary.set("text", Value("not data"));
        return Value(dictionary);
    });
    const auto devices = state->blueprints();
    ASSERT_EQ(devices.size(), 2u);
    // Comparing by index depends on the order: the UDID ending in A comes before the one ending in
    // C, which is also the order in which they were stored.
    EXPECT_EQ(devices[0], phone);
    EXPECT_EQ(devices[1], leWithPeripheral);
    // These counts are taken after a single load and before the lookup of "short" below, which
    // touches a bad entry again.
    EXPECT_EQ(log.count("Error processing blueprint for short"), 1u);
    EXPECT_EQ(log.count("Error processing blueprint for flipped"), 1u);
    EXPECT_EQ(log.count("Error processing blueprint for text"), 1u);
    EXPECT_EQ(state->storedBlueprint(phone.id), phone);
    EXPECT_EQ(state->storedBlueprint("short"), std::nullopt);
    EXPECT_EQ(defaults->dictionaryForKey(kBlueprintsKey)->size(), 5u) << "nothing is removed";

    // Without its key the blueprints stay as they are.
    keychain.items.clear();
    // This state has already used the key several times, so an empty result means it asks the
    // keychain again and does not rely on a remembered key. With blueprints stored and no key it
    // must refuse to create one, since a new key could not open the old entries.
    EXPECT_TRUE(state->blueprints().empty());
    EXPECT_TRUE(log.contains("Cannot load device blueprints because encryption key acquisition failed; stored "
                             "blueprints preserved: "));
    EXPECT_EQ(defaults->dictionaryForKey(kBlueprintsKey)->size(), 5u);
    EXPECT_TRUE(keychain.items.empty()) << "no replacement key";
    // The failure is logged and not thrown. The expected text holds just the part of the UDID
    // after the dash.
    state->storeBlueprint(sampleDevice("00008030-000000000000000D"));
    EXPECT_TRUE(log.contains("Error registering blueprint for 000000000000000D: "));
}

TEST_F(ControllerStateTest, StoredValuesReadEntryByEntryAndKeepWhatTheyCannotRead) {
    const auto state = makeState(keychain.access());
    EXPECT_EQ(state->lastFullRefreshDate(), ControllerState::kDistantPast);
    // A value of the wrong type reads like an absent one and does not block the next write.
    defaults->setValue(Value("yesterday"), "MobileDevicesControllerState.lastFullRefreshDate");
    EXPECT_EQ(state->lastFullRefreshDate(), ControllerState::kDistantPast);
    state->setLastFullRefreshDate(WexBase::Date{1000});
    EXPECT_EQ(state->lastFullRefreshDate(), WexBase::Date{1000});

    // One mistyped entry: the others read, and it survives every write.
    defaults->setValue(Value(Value::Dictionary{{"A", Value(WexBase::Date{1})}, {"BAD", Value(7)}}), kBatteryDatesKey);
    // The number under "BAD" is left out of the result but stays in the suite.
    EXPECT_EQ(state->lastBatteryRefreshDateByUDID(), (std::map<std::string, WexBase::Date>{{"A", WexBase::Date{1}}}));
    state->registerSuccessfulBatteryRefresh("B");
    // The map replaces the readable entries as a whole: A is missing from it and goes, B gets the
    // date 2 and C is new. Together with the untouched "BAD" that makes three stored entries, two
    // of them readable.
    state->setLastBatteryRefreshDateByUDID({{"C", WexBase::Date{3}}, {"B", WexBase::Date{2}}});
    const auto stored = *defaults->dictionaryForKey(kBatteryDatesKey);
    EXPECT_EQ(stored.size(), 3u);
    EXPECT_EQ(*stored.find("BAD"), Value(7));
    EXPECT_EQ(state->lastBatteryRefreshDateByUDID().size(), 2u);

    // A value that is no dictionary is copied aside once, then replaced.
    defaults->setValue(Value("garbage"), kErrorsKey);
    EXPECT_TRUE(state->errorHistoryByUDID().empty());
    // Recording needs a dictionary, so the string found here moves to the ".unreadable" key before
    // a fresh history takes its place.
    state->recordError(WexBase::Error("first"), "A");
    // This also wipes the first record. The next write must not overwrite the copy set aside
    // earlier, so "garbage" stays there and the history ends up with the second error alone.
    defaults->setValue(Value("other garbage"), kErrorsKey);
    state->recordError(WexBase::Error("second"), "A");
    EXPECT_EQ(defaults->value(std::string(kErrorsKey) + ".unreadable"), Value("garbage"));
    EXPECT_EQ(state->errorHistoryByUDID().at("A").size(), 1u);
}

TEST_F(ControllerStateTest, ErrorHistoryKeepsTheNewestSixteenAndEncodesAsXML) {
    const auto state = makeState(keychain.access());
    // Codes 0 to 16 make 17 records for a limit of 16. Code 0 drops out, leaving 1 at the front
    // and 16 at the back.
    for (int index = 0; index < 17; ++index) {
        state->recordError(IMDClientError(WexIMD::IMDError("Test", index)), "00008030-000000000000000A");
    }
    // An error of another type for another device: its domain must be kept as well, and its record
    // does not count towards the first device's limit.
    state->recordError(WexBase::DomainError("Other", 5, "other"), "00008030-000000000000000B");
    const auto history = state->errorHistoryByUDID();
    const auto& records = history.at("00008030-000000000000000A");
    ASSERT_EQ(records.size(), 16u);
    EXPECT_EQ(*records.front().find("code"), Value(1)) << "the oldest went";
    EXPECT_EQ(*records.back().find("code"), Value(16));
    EXPECT_EQ(*records.back().find("domain"), Value("Test"));
    EXPECT_TRUE(records.back().find("date")->dateValue());
    EXPECT_TRUE(records.back().find("info")->dictionaryValue());
    EXPECT_EQ(*history.at("00008030-000000000000000B").front().find("domain"), Value("Other"));

    const auto encoded = state->encodedErrorHistoryByUDID();
    ASSERT_EQ(encoded.size(), 2u);
    const auto& xml = encoded.at("00008030-000000000000000A");
    // The stored form is not what is checked here: the encoded history is an XML property list per
    // device, and reading it back must give the same 16 records.
    EXPECT_EQ(std::string(xml.begin(), xml.begin() + 5), "<?xml");
    EXPECT_EQ(WexBase::ValuePropertyList::read(xml).arrayValue()->size(), 16u);
}

TEST_F(ControllerStateTest, FileKeychainStoresTheKeyUnderTheAppGroupAccount) {
    const auto store = platform::keychain::makeFileStore(folder.path() / "Keychain");
    // The system access goes through real keychain items, with the store option directing them to
    // files in the test's folder.
    ControllerState state(*defaults, "TEAM.group.test", KeychainAccess::system(), {.keychainStore = store});
    EXPECT_EQ(state.encryptionKeychainItem().account(), std::optional<std::string>(kCurrent));
    EXPECT_EQ(state.encryptionKeychainItem().accessGroup(), std::optional<std::string>("TEAM.group.test"));
    // The legacy item has no access group, so planting it and looking for it below must also pass
    // none.
    EXPECT_EQ(state.legacyEncryptionKeychainItem().accessGroup(), std::nullopt);

    // A legacy key migrates into the app group's item.
    WexFoundation::KeychainPasswordItem(state.legacyEncryptionKeychainItem().service(), kLegacy, std::nullopt, store)
        .addData(Data(32, 5));
    const auto acquired = state.encryptionKey();
    EXPECT_EQ(Data(acquired.bytes().begin(), acquired.bytes().end()), Data(32, 5));
    // Reading the store directly bypasses the state and proves the move: the key is under the
    // current account with the group, and the legacy account is empty.
    EXPECT_EQ(store->read({state.encryptionKeychainItem().service(), kCurrent, "TEAM.group.test"}), Data(32, 5));
    EXPECT_EQ(store->read({state.encryptionKeychainItem().service(), kLegacy, std::nullopt}), std::nullopt);
    // With a fill of 5, a plain hex dump of the key would contain this run of digits.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("0505050505"), std::string::npos) << "the key is never logged";
}

// MARK: - Two processes

// What a second process does, when the test below starts this binary again.
TEST(ControllerStateChildProcess, RegistersBatteriesAndPrintsTheKey) {
    const char* folder = std::getenv("WEXLO_MDC_STATE_CHILD");
    if (!folder) GTEST_SKIP() << "runs only as the second process of the test below";
    // The parent opens the same suite and the same keychain folder, so both processes work on
    // shared files.
    const auto defaults = platform::defaults::Defaults::open("group.test", folder);
    ControllerState state(*defaults, "TEAM.group.test", KeychainAccess::system(),
                      {.keychainStore = platform::keychain::makeFileStore(fs::path(folder) / "Keychain")});
    const auto acquired = state.encryptionKey();
    std::printf("KEY %s\n", hexText(acquired).c_str());
    // The names differ from the parent's, so no registration can hide another and the final count
    // reveals a lost one.
    for (int index = 0; index < 40; ++index) state.registerSuccessfulBatteryRefresh("child-" + std::to_string(index));
    // Standard output is a pipe here and therefore buffered in full. Flushing sends the key line
    // before the process goes on to exit.
    std::fflush(stdout);
}

TEST_F(ControllerStateTest, TwoProcessesShareOneKeyAndLoseNoRegistration) {
    WexTesting::ScopedEnvironment environment;
    // Must be set before the spawn, since the child inherits the environment as it is at that
    // moment.
    environment.set("WEXLO_MDC_STATE_CHILD", folder.path().string());
    const auto store = platform::keychain::makeFileStore(folder.path() / "Keychain");
    ControllerState state(*defaults, "TEAM.group.test", KeychainAccess::system(), {.keychainStore = store});
    // On Linux this link leads to the running executable, so the child is the same build whatever
    // the working directory.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto child = WexTesting::spawnWithOutput(
        {self, "--gtest_filter=ControllerStateChildProcess.RegistersBatteriesAndPrintsTheKey"});
    ASSERT_GT(child.pid, 0);
    // Neither process finds a key at the start, so both may try to create one. Whichever comes
    // second must take over the persisted key.
    const auto acquired = state.encryptionKey();
    // Both processes change one shared dictionary at the same time. If reading and writing it were
    // not one step across processes, one side would overwrite the other's entries and fewer than
    // 40 + 40 = 80 would remain.
    for (int index = 0; index < 40; ++index) state.registerSuccessfulBatteryRefresh("parent-" + std::to_string(index));
    // The output is read before waiting for the exit. The other way round, a child that filled the
    // pipe would block on writing and not end.
    const auto output = WexTesting::readOutput(child.output, std::chrono::seconds(60));
    ::close(child.output);
    const auto status = WexTesting::waitForExit(child.pid, std::chrono::seconds(60));
    ASSERT_TRUE(output && status);
    EXPECT_EQ(*status, 0) << *output;
    EXPECT_NE(output->find("KEY " + hexText(acquired)),
              std::string::npos)
        << *output;
    EXPECT_EQ(state.lastBatteryRefreshDateByUDID().size(), 80u);
}

// What each of the two processes of the test below does.
TEST(ControllerStateSecretServiceChild, AcquiresTheKeyThroughTheSecretService) {
    const char* folder = std::getenv("WEXLO_MDC_SECRET_CHILD");
    if (!folder) GTEST_SKIP() << "runs only as a process of the test below";
    std::shared_ptr<platform::keychain::Store> store;
    // The service may not answer at once, so a failed connection is retried up to 50 times with a
    // pause of 100 ms. The loop ends with the first store it gets.
    for (int attempt = 0; attempt < 50 && !store; ++attempt) {
        store = platform::keychain::makeSecretServiceStore(std::chrono::seconds(5));
        if (!store) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(store);
    const auto defaults = platform::defaults::Defaults::open("group.test", folder);
    ControllerState state(*defaults, "TEAM.group.test", KeychainAccess::system(), {.keychainStore = store});
    std::printf("KEY %s\n", hexText(state.encryptionKey()).c_str());
    std::fflush(stdout);
}

TEST_F(ControllerStateTest, TwoProcessesRacingOnTheSecretServiceKeepOneKey) {
    // The shell's exit status is nonzero as soon as one of the two programs is missing, and the
    // test is then skipped, not failed.
    if (std::system("command -v gnome-keyring-daemon >/dev/null && command -v dbus-daemon >/dev/null") != 0) {
        GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
    }
    for (const char* name : {"bus", "home", "data", "runtime"}) fs::create_directories(folder.path() / name);
    // A runtime directory is expected to be accessible to its owner alone, so the mode is set
    // explicitly and does not depend on the umask.
    fs::permissions(folder.path() / "runtime", fs::perms::owner_all);
    WexTesting::ScopedEnvironment environment;
    // These point the daemon at the temporary folder and away from the user's own keyring. They
    // come before the bus and the daemon, which inherit them when started.
    environment.set("HOME", (folder.path() / "home").string());
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    environment.set("XDG_RUNTIME_DIR", (folder.path() / "runtime").string());
    environment.set("WEXLO_MDC_SECRET_CHILD", folder.path().string());
    // The daemon registers on this bus, so the bus has to come first. Declared earlier, it is also
    // torn down later.
    WexTesting::PrivateSessionBus bus(folder.path() / "bus", "");
    const auto keyring = WexTesting::KeyringDaemon::start();
    if (!keyring) GTEST_SKIP() << "no keyring daemon could be started on the private bus";

    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<WexTesting::SpawnedChild> children;
    // Both children are started before either is read. Collecting the output in this loop would
    // run them one after the other, and there would be no race.
    for (int index = 0; index < 2; ++index) {
        children.push_back(WexTesting::spawnWithOutput(
            {self, "--gtest_filter=ControllerStateSecretServiceChild.AcquiresTheKeyThroughTheSecretService"}));
        ASSERT_GT(children.back().pid, 0);
    }
    std::vector<std::string> keys;
    for (auto& child : children) {
        const auto output = WexTesting::readOutput(child.output, std::chrono::seconds(90));
        ::close(child.output);
        const auto status = WexTesting::waitForExit(child.pid, std::chrono::seconds(30));
        ASSERT_TRUE(output && status);
        EXPECT_EQ(*status, 0) << *output;
        const auto at = output->find("KEY ");
        ASSERT_NE(at, std::string::npos) << *output;
        // Skips the four characters of "KEY " and takes the 64 hex digits of a 32-byte key,
        // leaving out the test runner's text behind them. The check above is needed because the
        // arithmetic makes no sense for a position that was not found.
        keys.push_back(output->substr(at + 4, 64));
    }
    EXPECT_EQ(keys[0], keys[1]) << "both processes use the one key that reached the keyring";
}

} // namespace
} // namespace WexIMDClient
