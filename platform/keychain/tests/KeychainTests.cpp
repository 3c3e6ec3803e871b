#include "platform/keychain/Keychain.hpp"
#include "testing/KeyringDaemon.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace WexTesting;

namespace fs = std::filesystem;
using namespace platform::keychain;


namespace {

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The behaviour every store must show; the service name keeps runs apart.
void exerciseStore(Store& store, const std::string& service) {
    const ItemQuery item{service, "alice", std::nullopt};
    const ItemQuery anyAccount{service, std::nullopt, std::nullopt};
    Bytes secret;
    EXPECT_EQ(store.read(item, secret), kItemNotFound);
    EXPECT_EQ(store.remove(item), kItemNotFound);
    EXPECT_EQ(store.update(item, bytes("x")), kItemNotFound);

    EXPECT_EQ(store.add(item, bytes("one")), kSuccess);
    EXPECT_EQ(store.add(item, bytes("two")), kDuplicateItem);
    EXPECT_EQ(store.read(anyAccount, secret), kSuccess);
    EXPECT_EQ(secret, bytes("one"));

    const Bytes binary = {0, 0xff, 0xfe, 'a', 0};
    EXPECT_EQ(store.update(anyAccount, binary), kSuccess);
    EXPECT_EQ(store.read(item, secret), kSuccess);
    EXPECT_EQ(secret, binary);

    // A different account is a different item.
    EXPECT_EQ(store.read(ItemQuery{service, "bob", std::nullopt}, secret), kItemNotFound);
    EXPECT_EQ(store.replace(ItemQuery{service, "bob", std::nullopt}, bytes("bob's")), kSuccess);
    EXPECT_EQ(store.replace(ItemQuery{service, "bob", std::nullopt}, bytes("bob's too")), kSuccess);
    EXPECT_EQ(store.read(ItemQuery{service, "bob", std::nullopt}, secret), kSuccess);
    EXPECT_EQ(secret, bytes("bob's too"));

    EXPECT_EQ(store.remove(anyAccount), kSuccess);
    EXPECT_EQ(store.read(item, secret), kItemNotFound);
    EXPECT_EQ(store.read(ItemQuery{service, "bob", std::nullopt}, secret), kItemNotFound);

    // Adds of one new item at once: exactly one stores, the others see it.
    const ItemQuery raced{service, "raced", std::nullopt};
    std::array<Status, 6> statuses{};
    std::vector<std::thread> adders;
    for (std::size_t index = 0; index < statuses.size(); ++index) {
        adders.emplace_back([&, index] { statuses[index] = store.add(raced, bytes("key " + std::to_string(index))); });
    }
    for (auto& adder : adders) adder.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kSuccess), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), kDuplicateItem), 5);
    const auto winner = std::find(statuses.begin(), statuses.end(), kSuccess) - statuses.begin();
    EXPECT_EQ(store.read(raced, secret), kSuccess);
    EXPECT_EQ(secret, bytes("key " + std::to_string(winner)));
    EXPECT_EQ(store.remove(raced), kSuccess);

    // removeAll() takes every item of every service, and is content with none.
    EXPECT_EQ(store.add(item, bytes("a")), kSuccess);
    EXPECT_EQ(store.add(ItemQuery{service + ".other", "carol", "group"}, bytes("c")), kSuccess);
    EXPECT_EQ(store.removeAll(), kSuccess);
    EXPECT_EQ(store.read(anyAccount, secret), kItemNotFound);
    EXPECT_EQ(store.read(ItemQuery{service + ".other", std::nullopt, std::nullopt}, secret), kItemNotFound);
    EXPECT_EQ(store.removeAll(), kSuccess);
}

} // namespace

TEST(FileStore, KeepsItemsPrivateAndBehavesLikeAKeychain) {
    TemporaryFolder folder;
    const auto storeFolder = folder.path() / "Keychain";
    auto store = makeFileStore(storeFolder);
    exerciseStore(*store, "org.example.test");

    ASSERT_EQ(store->add(ItemQuery{"s", "a", "group"}, bytes("secret")), kSuccess);
    EXPECT_EQ(modeOf(storeFolder), 0700u);
    int items = 0;
    for (const auto& file : fs::directory_iterator(storeFolder)) {
        if (file.path().extension() != ".item") continue;
        ++items;
        EXPECT_EQ(modeOf(file.path()), 0600u);
    }
    EXPECT_EQ(items, 1);
    // The access group is part of the item: another group does not see it.
    Bytes secret;
    EXPECT_EQ(store->read(ItemQuery{"s", "a", "other"}, secret), kItemNotFound);
    EXPECT_EQ(store->read(ItemQuery{"s", "a", std::nullopt}, secret), kSuccess);

    // removeAll() deletes the item files only; anything else in the folder stays.
    std::ofstream(storeFolder / "notes.txt") << "not an item";
    ASSERT_EQ(store->removeAll(), kSuccess);
    std::vector<std::string> left;
    for (const auto& file : fs::directory_iterator(storeFolder)) left.push_back(file.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".lock", "notes.txt"}));
    EXPECT_EQ(makeFileStore(folder.path() / "missing")->removeAll(), kSuccess);
}

TEST(FileStore, ConcurrentWritersNeverLoseOrTearAnItem) {
    TemporaryFolder folder;
    const ItemQuery item{"org.example.race", "a", std::nullopt};
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 8; ++writer) {
        writers.emplace_back([&, writer] {
            auto store = makeFileStore(folder.path() / "Keychain");
            for (int round = 0; round < 20; ++round) {
                const Bytes value(1000, static_cast<std::uint8_t>(writer));
                Bytes read;
                if (store->read(item, read) == kSuccess) {
                    EXPECT_EQ(store->update(item, value), kSuccess);
                } else {
                    EXPECT_EQ(store->replace(item, value), kSuccess);
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    Bytes secret;
    ASSERT_EQ(makeFileStore(folder.path() / "Keychain")->read(item, secret), kSuccess);
    ASSERT_EQ(secret.size(), 1000u);
    EXPECT_EQ(std::count(secret.begin(), secret.end(), secret[0]), 1000);
    int files = 0;
    for (const auto& file : fs::directory_iterator(folder.path() / "Keychain")) files += file.path().filename() != ".lock";
    EXPECT_EQ(files, 1) << "temporary files were left behind";
}

// Every change through any store over the folder (each maps the count for
// itself, as another process does) moves the count on before its call
// returns; reads and refused changes leave it.
TEST(FileStore, ChangeCountMovesOnWithEveryChangeFromAnyStoreOverTheFolder) {
    TemporaryFolder folder;
    const auto reader = makeFileStore(folder.path() / "Keychain");
    const auto writer = makeFileStore(folder.path() / "Keychain");
    const ItemQuery item{"org.example.count", "a", std::nullopt};
    auto count = reader->changeCount();
    ASSERT_TRUE(count.has_value());
    const auto expectMoved = [&](const char* step, bool moved) {
        const auto now = reader->changeCount();
        EXPECT_EQ(now != count, moved) << step;
        count = now;
    };
    Bytes secret;
    EXPECT_EQ(writer->read(item, secret), kItemNotFound);
    expectMoved("a read", false);
    EXPECT_EQ(writer->update(item, bytes("x")), kItemNotFound);
    expectMoved("an update of nothing", false);
    EXPECT_EQ(writer->add(item, bytes("one")), kSuccess);
    expectMoved("an add", true);
    EXPECT_EQ(writer->add(item, bytes("two")), kDuplicateItem);
    expectMoved("a refused add", false);
    EXPECT_EQ(writer->replace(item, bytes("three")), kSuccess);
    expectMoved("a replace", true);
    EXPECT_EQ(writer->update(item, bytes("four")), kSuccess);
    expectMoved("an update", true);
    EXPECT_EQ(writer->remove(item), kSuccess);
    expectMoved("a remove", true);
    EXPECT_EQ(writer->removeAll(), kSuccess);
    expectMoved("a removeAll of nothing", false);
    EXPECT_EQ(writer->add(item, bytes("five")), kSuccess);
    expectMoved("an add", true);
    EXPECT_EQ(writer->removeAll(), kSuccess);
    expectMoved("a removeAll", true);
    // A store made later over the folder reads the same count.
    EXPECT_EQ(makeFileStore(folder.path() / "Keychain")->changeCount(), count);
}

// Runs inside the private bus that the next test starts: starts a keyring
// daemon there and exercises the Secret Service store.
TEST(SecretServiceStore, InsidePrivateBus) {
    if (!std::getenv("WEXLO_KEYCHAIN_PRIVATE_BUS")) GTEST_SKIP() << "runs only inside the private bus";
    const auto keyring = KeyringDaemon::start();
    std::shared_ptr<Store> store;
    for (int attempt = 0; attempt < 100 && !store && keyring; ++attempt) {
        store = makeSecretServiceStore(std::chrono::seconds(5));
        if (!store) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (store) {
        exerciseStore(*store, "org.example.secret-service");
    } else {
        std::puts("KEYRING-UNAVAILABLE");
    }
}

TEST(SecretServiceStore, StoresItemsInAKeyringOnAPrivateBus) {
    if (std::getenv("WEXLO_KEYCHAIN_PRIVATE_BUS")) GTEST_SKIP() << "already inside the private bus";
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    TemporaryFolder home;
    fs::create_directories(home.path() / "runtime");
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS WEXLO_KEYCHAIN_PRIVATE_BUS=1 HOME='" +
                                home.path().string() + "' XDG_DATA_HOME='" + (home.path() / "data").string() +
                                "' XDG_RUNTIME_DIR='" + (home.path() / "runtime").string() +
                                "' timeout -k 5 120 dbus-run-session -- '" + self +
                                "' --gtest_filter=SecretServiceStore.InsidePrivateBus 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer{};
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), count);
    const int status = ::pclose(pipe);
    if (output.find("KEYRING-UNAVAILABLE") != std::string::npos) {
        GTEST_SKIP() << "no keyring daemon could be started on a private bus";
    }
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}
