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
#include <functional>
#include <optional>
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

using Code = KeychainError::Code;

// The code of the KeychainError that the call throws; none when it returns.
template <class Call>
std::optional<Code> failureOf(Call call) {
    try {
        call();
    } catch (const KeychainError& error) {
        return error.code();
    }
    return std::nullopt;
}

unsigned modeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The behaviour every store must show; the service name keeps runs apart.
void exerciseStore(Store& store, const std::string& service) {
    const ItemQuery item{service, "alice", std::nullopt};
    const ItemQuery anyAccount{service, std::nullopt, std::nullopt};
    EXPECT_EQ(store.read(item), std::nullopt);
    EXPECT_FALSE(store.remove(item));
    EXPECT_EQ(failureOf([&] { store.update(item, bytes("x")); }), Code::itemNotFound);

    store.add(item, bytes("one"));
    EXPECT_EQ(failureOf([&] { store.add(item, bytes("two")); }), Code::duplicateItem);
    EXPECT_EQ(store.read(anyAccount), bytes("one"));

    const Bytes binary = {0, 0xff, 0xfe, 'a', 0};
    store.update(anyAccount, binary);
    EXPECT_EQ(store.read(item), binary);

    // A different account is a different item.
    EXPECT_EQ(store.read(ItemQuery{service, "bob", std::nullopt}), std::nullopt);
    store.replace(ItemQuery{service, "bob", std::nullopt}, bytes("bob's"));
    store.replace(ItemQuery{service, "bob", std::nullopt}, bytes("bob's too"));
    EXPECT_EQ(store.read(ItemQuery{service, "bob", std::nullopt}), bytes("bob's too"));

    EXPECT_TRUE(store.remove(anyAccount));
    EXPECT_EQ(store.read(item), std::nullopt);
    EXPECT_EQ(store.read(ItemQuery{service, "bob", std::nullopt}), std::nullopt);

    // Adds of one new item at once: exactly one stores, the others see it.
    const ItemQuery raced{service, "raced", std::nullopt};
    std::array<std::optional<Code>, 6> failures{};
    std::vector<std::thread> adders;
    for (std::size_t index = 0; index < failures.size(); ++index) {
        adders.emplace_back([&, index] {
            failures[index] = failureOf([&] { store.add(raced, bytes("key " + std::to_string(index))); });
        });
    }
    for (auto& adder : adders) adder.join();
    EXPECT_EQ(std::count(failures.begin(), failures.end(), std::nullopt), 1);
    EXPECT_EQ(std::count(failures.begin(), failures.end(), Code::duplicateItem), 5);
    const auto winner = std::find(failures.begin(), failures.end(), std::nullopt) - failures.begin();
    EXPECT_EQ(store.read(raced), bytes("key " + std::to_string(winner)));
    EXPECT_TRUE(store.remove(raced));

    // removeAll() takes every item of every service, and is content with none.
    store.add(item, bytes("a"));
    store.add(ItemQuery{service + ".other", "carol", "group"}, bytes("c"));
    store.removeAll();
    EXPECT_EQ(store.read(anyAccount), std::nullopt);
    EXPECT_EQ(store.read(ItemQuery{service + ".other", std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(failureOf([&] { store.removeAll(); }), std::nullopt);
}

} // namespace

TEST(FileStore, KeepsItemsPrivateAndBehavesLikeAKeychain) {
    TemporaryFolder folder;
    const auto storeFolder = folder.path() / "Keychain";
    auto store = makeFileStore(storeFolder);
    exerciseStore(*store, "org.example.test");

    store->add(ItemQuery{"s", "a", "group"}, bytes("secret"));
    EXPECT_EQ(modeOf(storeFolder), 0700u);
    int items = 0;
    for (const auto& file : fs::directory_iterator(storeFolder)) {
        if (file.path().extension() != ".item") continue;
        ++items;
        EXPECT_EQ(modeOf(file.path()), 0600u);
    }
    EXPECT_EQ(items, 1);
    // The access group is part of the item: another group does not see it.
    EXPECT_EQ(store->read(ItemQuery{"s", "a", "other"}), std::nullopt);
    EXPECT_EQ(store->read(ItemQuery{"s", "a", std::nullopt}), bytes("secret"));

    // removeAll() deletes the item files only; anything else in the folder stays.
    std::ofstream(storeFolder / "notes.txt") << "not an item";
    store->removeAll();
    std::vector<std::string> left;
    for (const auto& file : fs::directory_iterator(storeFolder)) left.push_back(file.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".lock", "notes.txt"}));
    EXPECT_EQ(failureOf([&] { makeFileStore(folder.path() / "missing")->removeAll(); }), std::nullopt);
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
                if (store->read(item)) {
                    EXPECT_EQ(failureOf([&] { store->update(item, value); }), std::nullopt);
                } else {
                    EXPECT_EQ(failureOf([&] { store->replace(item, value); }), std::nullopt);
                }
            }
        });
    }
    for (auto& writer : writers) writer.join();
    const Bytes secret = makeFileStore(folder.path() / "Keychain")->read(item).value_or(Bytes{});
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
    EXPECT_EQ(writer->read(item), std::nullopt);
    expectMoved("a read", false);
    EXPECT_EQ(failureOf([&] { writer->update(item, bytes("x")); }), Code::itemNotFound);
    expectMoved("an update of nothing", false);
    writer->add(item, bytes("one"));
    expectMoved("an add", true);
    EXPECT_EQ(failureOf([&] { writer->add(item, bytes("two")); }), Code::duplicateItem);
    expectMoved("a refused add", false);
    writer->replace(item, bytes("three"));
    expectMoved("a replace", true);
    writer->update(item, bytes("four"));
    expectMoved("an update", true);
    EXPECT_TRUE(writer->remove(item));
    expectMoved("a remove", true);
    writer->removeAll();
    expectMoved("a removeAll of nothing", false);
    writer->add(item, bytes("five"));
    expectMoved("an add", true);
    writer->removeAll();
    expectMoved("a removeAll", true);
    // A store made later over the folder reads the same count.
    EXPECT_EQ(makeFileStore(folder.path() / "Keychain")->changeCount(), count);
}

// A store whose folder cannot be made (a file stands in its place) fails
// every call that needs the folder with notAvailable.
TEST(FileStore, AnUnusableFolderFailsEveryCallWithNotAvailable) {
    TemporaryFolder folder;
    std::ofstream(folder.path() / "Keychain") << "not a folder";
    const auto store = makeFileStore(folder.path() / "Keychain");
    const ItemQuery item{"org.example.unusable", "a", std::nullopt};
    const struct {
        const char* call;
        std::function<void()> run;
    } cases[] = {
        {"read", [&] { (void)store->read(item); }},
        {"update", [&] { store->update(item, bytes("x")); }},
        {"add", [&] { store->add(item, bytes("x")); }},
        {"replace", [&] { store->replace(item, bytes("x")); }},
        {"remove", [&] { (void)store->remove(item); }},
    };
    for (const auto& entry : cases) EXPECT_EQ(failureOf(entry.run), Code::notAvailable) << entry.call;
    EXPECT_EQ(store->changeCount(), std::nullopt);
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

// Runs this program's test `filter` inside a private session bus (with the
// system's activatable services), in a home of its own and without a
// display: its wait status and output, or why it was skipped.
struct PrivateBusRun {
    int status = -1;
    std::string output;
};
PrivateBusRun runInsidePrivateBus(const std::string& filter) {
    TemporaryFolder home;
    fs::create_directories(home.path() / "runtime");
    fs::permissions(home.path() / "runtime", fs::perms::owner_all);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY -u WAYLAND_DISPLAY WEXLO_KEYCHAIN_PRIVATE_BUS=1 HOME='" +
                                home.path().string() + "' XDG_DATA_HOME='" + (home.path() / "data").string() +
                                "' XDG_RUNTIME_DIR='" + (home.path() / "runtime").string() +
                                "' timeout -k 5 120 dbus-run-session -- '" + self + "' --gtest_filter=" + filter + " 2>&1";
    PrivateBusRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> buffer{};
    while (const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), count);
    run.status = ::pclose(pipe);
    return run;
}

// The test `filter` passes inside a private bus; skipped (with `why`) when
// the tools are missing or the test found no keyring there.
void expectPassesInsidePrivateBus(const std::string& filter, const char* why) {
    if (std::getenv("WEXLO_KEYCHAIN_PRIVATE_BUS")) GTEST_SKIP() << "already inside the private bus";
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    const auto run = runInsidePrivateBus(filter);
    if (run.output.find("KEYRING-UNAVAILABLE") != std::string::npos) GTEST_SKIP() << why;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(SecretServiceStore, StoresItemsInAKeyringOnAPrivateBus) {
    expectPassesInsidePrivateBus("SecretServiceStore.InsidePrivateBus", "no keyring daemon could be started on a private bus");
}

// Runs inside the private bus that the next test starts, where nothing
// unlocked a login keyring: the Secret Service is started on demand, as in
// a session that does not run the keyring itself. It answers reads, stores
// nothing, and says why.
TEST(SecretServiceStore, InsidePrivateBusWithoutALoginKeyring) {
    if (!std::getenv("WEXLO_KEYCHAIN_PRIVATE_BUS")) GTEST_SKIP() << "runs only inside the private bus";
    const auto store = makeSecretServiceStore(std::chrono::seconds(5));
    if (!store) {
        std::puts("KEYRING-UNAVAILABLE");
        return;
    }
    const ItemQuery item{"org.example.secret-service", "alice", std::nullopt};
    EXPECT_EQ(store->read(item), std::nullopt);
    for (const auto& [name, call] : std::vector<std::pair<const char*, std::function<void()>>>{
             {"add", [&] { store->add(item, bytes("one")); }}, {"replace", [&] { store->replace(item, bytes("one")); }}}) {
        SCOPED_TRACE(name);
        try {
            call();
            ADD_FAILURE() << "stored without a collection";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.code(), Code::notAvailable) << error.what() << " (not an item that is missing)";
            EXPECT_NE(std::string(error.what()).find("no login keyring is set up and unlocked"), std::string::npos) << error.what();
        }
    }
    EXPECT_EQ(store->read(item), std::nullopt);
}

TEST(SecretServiceStore, AKeyringWithoutALoginKeyringSaysWhyItStoresNothing) {
    expectPassesInsidePrivateBus("SecretServiceStore.InsidePrivateBusWithoutALoginKeyring",
                                 "no Secret Service is started on demand on a private bus");
}
