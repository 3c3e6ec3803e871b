#include "SettingsStoreFixture.hpp"

#include "WexBase/ValuePropertyList.hpp"

using WexBase::ValuePropertyList;

using namespace WexFoundation;
using namespace WexFoundation::SettingsTesting;
using platform::cloudkvs::ChangeReason;

namespace {

using Handler = CompositeKeyValueStore::Handler<bool>;
Handler ignore() {
    return [](const SettingsKey&, const std::optional<bool>&, PreferenceChangeOrigin) {};
}

struct Heard {
    std::vector<std::pair<std::optional<bool>, PreferenceChangeOrigin>> changes;
    Handler handler() {
        return [this](const SettingsKey&, const std::optional<bool>& value, PreferenceChangeOrigin origin) {
            changes.emplace_back(value, origin);
        };
    }
};

} // namespace

using CompositeStore = SettingsStoreTest;

// The scope walk: local scopes in the key's order, then iCloud; an object of
// the wrong kind ends the read with the error that names it.
TEST_F(CompositeStore, ReadWalksLocalScopesThenTheCloud) {
    const SettingsKey key = "flag";
    const std::string wrongKind =
        "Unexpected value of type string for settings key SettingsKey(rawValue: \"flag\", secure: false) in scope App Group";
    const struct {
        const char* name;
        std::optional<Value> inGroup;
        std::optional<Value> inCloud;
        std::optional<bool> read;
        const char* error;
    } cases[] = {
        {"nothing anywhere", std::nullopt, std::nullopt, std::nullopt, nullptr},
        {"cloud only", std::nullopt, Value(true), true, nullptr},
        {"group wins over cloud", Value(false), Value(true), false, nullptr},
        {"wrong kind in the group", Value("yes"), Value(true), std::nullopt, wrongKind.c_str()},
        {"wrong kind in the cloud", std::nullopt, Value(3), std::nullopt,
         "Unexpected value of type integer for settings key SettingsKey(rawValue: \"flag\", secure: false) in scope iCloud"},
    };
    const auto store = makeStore();
    (void)store->registerKey<bool>(key, {SettingsScope::cloud(), groupScope()}, ignore());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.inGroup) group->setValue(*c.inGroup, "flag"); else group->removeValue("flag");
        cloud->setRemoteValue(c.inCloud, "flag");
        if (c.error) {
            try {
                (void)store->readValue<bool>(key);
                ADD_FAILURE() << "no error";
            } catch (const CompositeKeyValueStore::ValueError& error) {
                EXPECT_EQ(error.errorDescription(), c.error);
            }
            // Registering turns the error into no value, silently.
            EXPECT_EQ(store->registerKey<bool>(key, {SettingsScope::cloud(), groupScope()}, ignore()), std::nullopt);
        } else {
            EXPECT_EQ(store->readValue<bool>(key), c.read);
        }
    }
}

TEST_F(CompositeStore, LocalScopesAreReadInTheKeysOrderAndUnregisteredKeysAreRefused) {
    const auto store = makeStore();
    group->setValue(1, "n");
    standard->setValue(2, "n");
    (void)store->registerKey<std::int64_t>("n", {SettingsScope::container(), groupScope()}, {});
    EXPECT_EQ(store->readValue<std::int64_t>("n"), 2);
    (void)store->registerKey<std::int64_t>("n", {groupScope(), SettingsScope::container()}, {});
    EXPECT_EQ(store->readValue<std::int64_t>("n"), 1);

    StoreLog log;
    EXPECT_EQ(store->effectiveScopes("unknown"), std::nullopt);
    EXPECT_EQ(store->readValue<bool>("unknown"), std::nullopt);
    EXPECT_TRUE(log.contains("Attempting to set the value for a key that's not registered: unknown"));
    EXPECT_TRUE(store->localScopes("unknown").empty());
}

TEST_F(CompositeStore, DisabledCloudIsNeitherReadNorWrittenNorSynchronised) {
    CompositeKeyValueStore::setDisabledScopes({SettingsScope::cloud()});
    const auto store = makeStore();
    const int syncsAtStart = cloud->synchronizeCount();
    EXPECT_FALSE(store->isCloudKVSInitialSyncPending());
    cloud->setRemoteValue(Value(true), "flag");
    (void)store->registerKey<bool>("flag", {SettingsScope::cloud(), groupScope()}, ignore());
    EXPECT_EQ(store->readValue<bool>("flag"), std::nullopt);
    ASSERT_TRUE(store->writeValue(false, "flag", *store->effectiveScopes("flag")));
    EXPECT_EQ(group->value("flag"), Value(false));
    EXPECT_EQ(cloud->value("flag"), Value(true));
    advance(20);
    EXPECT_EQ(cloud->synchronizeCount(), syncsAtStart);
    EXPECT_EQ(store->dump(SettingsScope::cloud()), std::nullopt);
}

TEST_F(CompositeStore, ChangesOfADefaultsScopeReachTheHandlerWithOriginLocalAndASignal) {
    const auto store = makeStore();
    Heard heard;
    (void)store->registerKey<bool>("flag", {groupScope()}, heard.handler());
    std::vector<std::string> signals;
    auto token = store->changePublisher().sink([&](const SettingsKey& key) { signals.push_back(key.rawValue); });

    // Another object on the same file stands for another process.
    const auto other = Defaults::open(kGroup, folder.path() / "Preferences");
    EXPECT_TRUE(store->writeValue(true, "flag", {groupScope()})); // this process's own write comes back too
    group->setValue("wrong", "flag");                  // unreadable: logged, nothing delivered
    group->removeValue("flag");
    drainMain();
    using Change = std::pair<std::optional<bool>, PreferenceChangeOrigin>;
    EXPECT_EQ(heard.changes, (std::vector<Change>{{true, PreferenceChangeOrigin::local},
                                                  {std::nullopt, PreferenceChangeOrigin::local}}));
    EXPECT_EQ(signals, (std::vector<std::string>{"flag", "flag"}));
}

TEST_F(CompositeStore, TenWritesWithinTheIntervalGiveOneSyncAfterTheLast) {
    const auto store = makeStore();
    (void)store->registerKey<std::int64_t>("n", {SettingsScope::cloud(), groupScope()}, {});
    const int before = cloud->synchronizeCount();
    // Writers on other threads are throttled too.
    for (int index = 0; index < 10; ++index) {
        std::thread([&, index] { EXPECT_TRUE(store->writeValue(std::int64_t{index}, "n", {SettingsScope::cloud(), groupScope()})); }).join();
        advance(0.4);
    }
    EXPECT_EQ(cloud->synchronizeCount(), before);
    advance(4.5);
    EXPECT_EQ(cloud->synchronizeCount(), before);
    advance(0.5);
    EXPECT_EQ(cloud->synchronizeCount(), before + 1);
    EXPECT_TRUE(store->hasRecentlyRequestedKVSSync());
    advance(60);
    EXPECT_EQ(cloud->synchronizeCount(), before + 1);
    EXPECT_EQ(cloud->value("n"), Value(9));
}

TEST_F(CompositeStore, InitialSyncSettlesAfterTheIntervalWithoutFurtherEvents) {
    const auto store = makeStore();
    std::vector<bool> pending;
    auto token = store->sinkCloudKVSInitialSyncPending([&](bool value) { pending.push_back(value); });
    EXPECT_TRUE(store->isCloudKVSInitialSyncPending());
    advance(4);
    cloud->postChange(ChangeReason::serverChange, {}); // while pending: restarts the settling
    drainMain();
    advance(4);
    EXPECT_TRUE(store->isCloudKVSInitialSyncPending());
    advance(1);
    EXPECT_FALSE(store->isCloudKVSInitialSyncPending());
    cloud->postChange(ChangeReason::initialSync, {});
    drainMain();
    EXPECT_TRUE(store->isCloudKVSInitialSyncPending());
    advance(5);
    EXPECT_EQ(pending, (std::vector<bool>{true, false, true, false}));

    // A process that does not follow iCloud never becomes pending.
    const auto quiet = makeStore(false);
    EXPECT_FALSE(quiet->isCloudKVSInitialSyncPending());
}

TEST_F(CompositeStore, NotificationsOfEachReasonAndMalformedOnes) {
    const auto store = makeStore();
    advance(5); // settled
    Heard heard;
    (void)store->registerKey<bool>("flag", {SettingsScope::cloud(), groupScope()}, heard.handler());
    StoreLog log;

    cloud->setRemoteValue(Value(true), "flag");
    cloud->postChange(ChangeReason::quotaViolation, {"flag"});
    for (const std::optional<Value::Dictionary>& bad : std::vector<std::optional<Value::Dictionary>>{
             std::nullopt, Value::Dictionary{}, Value::Dictionary{{platform::cloudkvs::kChangeReasonKey, "0"}},
             Value::Dictionary{{platform::cloudkvs::kChangeReasonKey, 4}}}) {
        cloud->postUserInfo(bad);
    }
    drainMain();
    EXPECT_TRUE(heard.changes.empty());
    EXPECT_EQ(group->value("flag"), std::nullopt);
    EXPECT_FALSE(store->isCloudKVSInitialSyncPending());
    int parseFaults = 0;
    for (const auto& line : log.lines()) parseFaults += line.rfind("Failed to parse iCloud KVS notification user info", 0) == 0;
    EXPECT_EQ(parseFaults, 4);

    cloud->postChange(ChangeReason::serverChange, {"flag", "unregistered"});
    drainMain();
    using Change = std::pair<std::optional<bool>, PreferenceChangeOrigin>;
    // Remote first; the copy into the local scope then comes back as a local change.
    EXPECT_EQ(heard.changes, (std::vector<Change>{{true, PreferenceChangeOrigin::remote}, {true, PreferenceChangeOrigin::local}}));
    EXPECT_EQ(group->value("flag"), Value(true));
    EXPECT_TRUE(log.contains("Couldn't find scopes for key unregistered from KVS notification"));

    // A key removed in iCloud reaches the handler as no value and leaves the local scope.
    cloud->setRemoteValue(std::nullopt, "flag");
    cloud->postChange(0, {"flag"});
    drainMain();
    EXPECT_EQ(heard.changes.back().first, std::nullopt);
    EXPECT_EQ(group->value("flag"), std::nullopt);
}

TEST_F(CompositeStore, UndecodableCloudValueKeepsTheLocalCopiesReadable) {
    const auto store = makeStore();
    Heard heard;
    (void)store->registerKey<bool>("flag", {SettingsScope::cloud(), groupScope()}, heard.handler());
    group->setValue(true, "flag");
    StoreLog log;
    cloud->setRemoteValue(Value("garbage"), "flag");
    cloud->postChange(ChangeReason::serverChange, {"flag"});
    drainMain();
    EXPECT_TRUE(log.contains("Failed to read value for key flag from iCloud update callback"));
    EXPECT_EQ(group->value("flag"), Value(true));
    EXPECT_EQ(store->readValue<bool>("flag"), true);
}

TEST_F(CompositeStore, ServerChangesAfterASyncAreIgnoredWithinTenSecondsWhenTheSwitchIsOn) {
    const auto store = makeStore();
    advance(5);
    Heard heard;
    (void)store->registerKey<std::int64_t>("n", {SettingsScope::cloud(), groupScope()},
                                           [&](const SettingsKey&, const std::optional<std::int64_t>&, PreferenceChangeOrigin) {
                                               heard.changes.emplace_back(true, PreferenceChangeOrigin::remote);
                                           });
    const auto serverChangeAfter = [&](double seconds, std::int64_t value) {
        store->syncKVS();
        advance(seconds);
        cloud->setRemoteValue(Value(value), "n");
        cloud->postChange(ChangeReason::serverChange, {"n"});
        drainMain();
        const bool propagated = group->value("n") == Value(value);
        advance(20);
        return propagated;
    };
    EXPECT_TRUE(serverChangeAfter(3, 1)); // switch absent
    group->setValue(true, "WFIgnoreUbiquitousKeyValueStoreChangeIfRecentlyRequestedSync");
    EXPECT_FALSE(serverChangeAfter(3, 2));
    EXPECT_TRUE(serverChangeAfter(11, 3));

    // Two syncs 6 s apart: the window lasts until 10 s after the second.
    store->syncKVS();
    advance(6);
    store->syncKVS();
    advance(9);
    EXPECT_TRUE(store->hasRecentlyRequestedKVSSync());
    advance(1);
    EXPECT_FALSE(store->hasRecentlyRequestedKVSSync());
}

TEST_F(CompositeStore, AccountChangePropagatesEveryCloudKeyAndKeepsKeysTheNewAccountLacks) {
    const auto store = makeStore();
    advance(5);
    (void)store->registerKey<bool>("named", {SettingsScope::cloud(), groupScope()}, ignore());
    (void)store->registerKey<bool>("unnamed", {SettingsScope::cloud(), groupScope()}, ignore());
    (void)store->registerKey<bool>("absent", {SettingsScope::cloud(), groupScope()}, ignore());
    group->setValue(true, "absent");
    cloud->replaceContents(Value::Dictionary{{"named", true}, {"unnamed", true}});
    cloud->postChange(ChangeReason::accountChange, {"named"});
    drainMain();
    EXPECT_EQ(group->value("named"), Value(true));
    EXPECT_EQ(group->value("unnamed"), Value(true));
    EXPECT_EQ(group->value("absent"), Value(true));
    EXPECT_TRUE(store->isCloudKVSInitialSyncPending());

    cloud->setSynchronizeResult(false);
    cloud->postChange(ChangeReason::accountChange, {});
    drainMain();
    EXPECT_FALSE(store->isCloudKVSInitialSyncPending());
}

TEST_F(CompositeStore, DumpIsAPlainPropertyListWithoutTheLeftOutKeys) {
    const auto store = makeStore();
    group->setValue(1, "keep");
    group->setValue(2, "sharedMultiHostKey");
    cloud->setRemoteValue(Value(3), "pairedMultiHostKeys");
    const std::set<std::string> hostSwap{"sharedMultiHostKey", "pairedMultiHostKeys"};
    const auto groupDump = store->dump(groupScope(), hostSwap);
    ASSERT_TRUE(groupDump);
    EXPECT_EQ(ValuePropertyList::read(*groupDump), Value(Value::Dictionary{{"keep", 1}}));
    EXPECT_EQ(ValuePropertyList::read(*store->dump(SettingsScope::cloud(), hostSwap)), Value(Value::Dictionary{}));
    EXPECT_EQ(store->dump(SettingsScope::group("not.opened")), std::nullopt);
}

// The in-progress mark belongs to the delivering thread, and handlers run
// with the store's lock released (they may register and read keys).
TEST_F(CompositeStore, InProgressMarkHoldsOnlyForTheDeliveringThread) {
    const auto store = makeStore();
    advance(5);
    std::vector<std::pair<bool, bool>> marks; // (this thread, another thread)
    (void)store->registerKey<bool>(
        "flag", {SettingsScope::cloud(), groupScope()},
        [&](const SettingsKey& key, const std::optional<bool>&, PreferenceChangeOrigin) {
            bool elsewhere = true;
            std::thread([&] { elsewhere = store->isInProgress(key); }).join();
            marks.emplace_back(store->isInProgress(key), elsewhere);
            (void)store->registerKey<bool>("registeredFromAHandler", {groupScope()}, {});
            (void)store->readValue<bool>("flag");
        });
    cloud->setRemoteValue(Value(true), "flag");
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"flag"});
    drainMain();
    group->setValue(false, "flag");
    ASSERT_EQ(marks.size(), 3u); // remote, its copy coming back, the local write
    for (const auto& [here, elsewhere] : marks) {
        EXPECT_TRUE(here);
        EXPECT_FALSE(elsewhere);
    }
    EXPECT_FALSE(store->isInProgress("flag"));
}
