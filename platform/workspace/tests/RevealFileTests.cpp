// "Show in Folder": the file manager's ShowItems on the session bus,
// recorded by a python3-dbusmock object on a private bus.

#include "platform/workspace/RevealFile.hpp"

#include "platform/dispatch/ProcessThreads.hpp"

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using WexTesting::BusKind;

constexpr const char* kName = "org.freedesktop.FileManager1";
constexpr const char* kPath = "/org/freedesktop/FileManager1";
constexpr const char* kMock = "org.freedesktop.DBus.Mock.";

struct RevealFileTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, kName, kPath, std::string(kMock) + "AddMethod",
                                           {"'org.freedesktop.FileManager1'", "'ShowItems'", "'ass'", "''", "''"}));
    }
    std::string calls() { return WexTesting::callOnBus(BusKind::session, kName, kPath, std::string(kMock) + "GetCalls"); }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    WexTesting::DBusMock fileManager{WexTesting::DBusMock::Object{kName, kPath, kName}, BusKind::session};
    // Ends first: a call in flight finishes before the bus goes.
    platform::dispatch::ProcessThreads threads;
    const platform::dispatch::DispatchQueue worker = threads.makeQueue("RevealFile");
};

// The file's URI, escaped, goes over the bus as an argument (no shell sees
// it); a file that is gone is handed over the same way.
TEST_F(RevealFileTest, AsksTheFileManagerToShowTheFile) {
    const auto file = folder.path() / "a b;$(touch x)'.txt";
    std::ofstream(file) << "x";
    platform::workspace::revealFile(file.string(), worker);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return calls().find("ShowItems") != std::string::npos; })) << calls();
    EXPECT_NE(calls().find("file://" + folder.path().string() + "/a%20b%3B$(touch%20x)'.txt"),
              std::string::npos)
        << calls();
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "x"));

    platform::workspace::revealFile((folder.path() / "moved.txt").string(), worker);
    EXPECT_TRUE(WexTesting::waitUntil([&] { return calls().find("moved.txt") != std::string::npos; })) << calls();
}

TEST_F(RevealFileTest, RelativePathsAreRefused) {
    platform::workspace::revealFile("notes.txt", worker);
    platform::workspace::revealFile((folder.path() / "marker").string(), worker);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return calls().find("marker") != std::string::npos; }));
    EXPECT_EQ(calls().find("notes.txt"), std::string::npos) << calls();
}

} // namespace
