#include "platform/cloudkvs/KeyValueStore.hpp"

#include "testing/TemporaryFolder.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace platform::cloudkvs;
using platform::dispatch::Notification;
using platform::dispatch::NotificationCenter;

namespace {
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}
} // namespace

TEST(FileKeyValueStore, KeepsValuesInOnePrivateFileThatAnotherObjectReads) {
    const WexTesting::TemporaryFolder home;
    const auto folder = home.path() / "Group" / "Library";
    NotificationCenter center;
    FileKeyValueStore store(folder, center);
    EXPECT_EQ(store.value("d"), std::nullopt);
    store.setValue(Value::Array{"a"}, "d");
    store.setValue(true, "tsdo");
    store.removeValue("tsdo");
    EXPECT_EQ(store.value("d"), Value(Value::Array{"a"}));
    EXPECT_THROW(store.setValue(Value::Array{Value()}, "bad"), WexBase::ValueFormatError);

    const FileKeyValueStore other(folder, center);
    EXPECT_EQ(other.dictionaryRepresentation(), (Value::Dictionary{{"d", Value::Array{"a"}}}));
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.path(), folder / "UbiquitousKeyValueStore.plist");
    EXPECT_EQ(modeOf(store.path()), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(InMemoryKeyValueStore, PostsScriptedChangesFromItselfAndFailsSynchronizeOnDemand) {
    NotificationCenter center;
    InMemoryKeyValueStore store(center);
    std::vector<Notification> heard;
    auto token = center.addObserver(kDidChangeExternallyNotification, &store, std::nullopt,
                                    [&](const Notification& notification) { heard.push_back(notification); });
    store.postChange(ChangeReason::accountChange, {"d", "fd"});
    store.postUserInfo(std::nullopt);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].sender, &store);
    EXPECT_EQ(heard[0].userInfo, (Value::Dictionary{{kChangeReasonKey, 3}, {kChangedKeysKey, Value::Array{"d", "fd"}}}));
    EXPECT_EQ(heard[1].userInfo, std::nullopt);

    EXPECT_TRUE(store.synchronize());
    store.setSynchronizeResult(false);
    EXPECT_FALSE(store.synchronize());
    EXPECT_EQ(store.synchronizeCount(), 2);

    store.setValue(1, "a");
    store.replaceContents(Value::Dictionary{{"b", 2}});
    EXPECT_EQ(store.value("a"), std::nullopt);
    EXPECT_EQ(store.value("b"), Value(2));
}
