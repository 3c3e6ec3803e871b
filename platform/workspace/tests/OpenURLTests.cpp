#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/workspace/OpenURL.hpp"

#include "platform/dispatch/ProcessThreads.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace platform::workspace {
namespace {

struct URLCase {
    const char* url;
    bool openable;
};

const URLCase urlCases[] = {
    {"https://example.org/help?page=1#top", true},
    {"HTTPS://example.org", true},
    {"file:///usr/share/doc/readme.txt", true},
    {"http://example.org", false},
    {"javascript:alert(1)", false},
    {"data:text/html,<b>x</b>", false},
    {"smb://server/share", false},
    {"ftp://example.org/file", false},
    {"file:relative/path", false},
    {"file://server/share", false},
    {"https:///no-host", false},
    {"https://", false},
    {"https://exa mple.org", false},
    {"https://example.org/\nsecond", false},
    {"/usr/bin/xterm", false},
    {"org.example.App.desktop", false},
    {"", false},
};

// Only https: URLs with a host and file: URLs with an absolute path pass;
// the in-memory workspace keeps exactly those.
TEST(OpenURL, AcceptsOnlyHttpsAndFileURLs) {
    InMemoryWorkspace workspace;
    std::vector<std::string> accepted;
    for (const auto& [url, openable] : urlCases) {
        EXPECT_EQ(isOpenableURL(url), openable) << url;
        EXPECT_EQ(workspace.openURL(url), openable) << url;
        if (openable) accepted.emplace_back(url);
    }
    EXPECT_EQ(workspace.openedURLs(), accepted);
}

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The child half: a fresh process, so that GIO reads the test's handler
// table rather than one an earlier test of the program cached.
TEST(OpenURL, ChildOpensThroughTheDefaultHandler) {
    const char* record = std::getenv("WEXLO_OPEN_URL_RECORD");
    if (record == nullptr) GTEST_SKIP() << "runs as a child only";
    platform::dispatch::ProcessThreads threads;
    const auto worker = threads.makeQueue("OpenURL");
    for (const auto& [url, openable] : urlCases) {
        if (!openable) {
            EXPECT_FALSE(openURL(url, worker)) << url;
        }
    }
    std::promise<std::string> httpsFailure;
    ASSERT_TRUE(openURL("https://example.org/a?b=c", worker, [&httpsFailure](const std::string& reason) {
        httpsFailure.set_value(reason);
    }));
    // The handler runs in a process of its own: wait for its record.
    for (int attempt = 0; attempt < 1000 && readAll(record).empty(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // No application handles this file's type: the caller hears why.
    const std::filesystem::path orphan = std::filesystem::path(record).parent_path() / "orphan.wexlo-no-handler";
    std::ofstream(orphan, std::ios::binary) << std::string("\x01\x02\x03\x00\xfe", 5);
    std::promise<std::string> orphanFailure;
    ASSERT_TRUE(openURL("file://" + orphan.string(), worker, [&orphanFailure](const std::string& reason) {
        orphanFailure.set_value(reason);
    }));
    auto told = orphanFailure.get_future();
    ASSERT_EQ(told.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(told.get().empty());
    // The worker runs in order: the https launch had ended, without a failure.
    EXPECT_EQ(httpsFailure.get_future().wait_for(std::chrono::seconds(0)), std::future_status::timeout);
}

// A refused URL starts nothing; an accepted one reaches the desktop's
// default handler as one argument. The handler is a desktop entry of the
// test's own that records its arguments.
TEST(OpenURL, RefusedURLsLaunchNothingAndAcceptedOnesReachTheDefaultHandler) {
    if (std::getenv("WEXLO_OPEN_URL_RECORD") != nullptr) GTEST_SKIP();
    WexTesting::TemporaryFolder folder;
    const auto record = folder.path() / "opened";
    const auto script = folder.path() / "record-url";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s|\\n' \"$@\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto applications = folder.path() / "data" / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "wexlo-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    std::filesystem::create_directories(folder.path() / "config");
    std::ofstream(folder.path() / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=wexlo-test-browser.desktop\n";
    WexTesting::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", (folder.path() / "data").string());
    environment.set("XDG_DATA_DIRS", (folder.path() / "none").string());
    environment.set("XDG_CONFIG_HOME", (folder.path() / "config").string());
    environment.set("XDG_CONFIG_DIRS", (folder.path() / "none").string());
    environment.set("XDG_CURRENT_DESKTOP", std::nullopt);
    environment.set("WEXLO_OPEN_URL_RECORD", record.string());

    const auto child = WexTesting::runTestInChild("OpenURL.ChildOpensThroughTheDefaultHandler", std::chrono::seconds(30));
    ASSERT_TRUE(child.status.has_value());
    EXPECT_TRUE(WIFEXITED(*child.status) && WEXITSTATUS(*child.status) == 0) << child.output;
    EXPECT_EQ(readAll(record), "https://example.org/a?b=c|\n");
}

} // namespace
} // namespace platform::workspace
