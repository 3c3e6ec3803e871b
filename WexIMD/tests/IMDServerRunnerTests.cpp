// The server runner against a stand-in server copied into a private bundle
// folder under the program names.

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "WexIMD/Source/Runner/LineReader.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <stop_token>
#include <mutex>
#include <unistd.h>

namespace WexIMD {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class ServerRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle_.directory = fs::path(WEXLO_IMD_STUB_SERVER).parent_path() / fmt::format("runner-bundle-{}", getpid());
        fs::remove_all(bundle_.directory);
        fs::create_directories(bundle_.directory);
        fs::permissions(bundle_.directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
        install(WEXLO_IMD_STUB_SERVER, kWexIMDRunnerBattery);
        install(WEXLO_IMD_STUB_SERVER, kWexIMDRunnerEvents);
    }
    void TearDown() override { fs::remove_all(bundle_.directory); }

    void install(const fs::path& from, const std::string& name) {
        fs::copy_file(from, bundle_.directory / name, fs::copy_options::overwrite_existing);
    }

    static const IMDValue::Dictionary& errorOf(const IMDValue::Dictionary& reply) {
        static const IMDValue::Dictionary none;
        const auto* found = reply.find(kIMDResponseErrorKey);
        return found != nullptr && found->dictionaryValue() != nullptr ? *found->dictionaryValue() : none;
    }
    static IMDError parsedError(const IMDValue::Dictionary& reply) {
        IMDError error;
        EXPECT_FALSE(IMDResponseUnwrap(IMDValue(reply), &error).has_value());
        return error;
    }

    IMDServerBundle bundle_;
};

TEST_F(ServerRunnerTest, TurnsWhatTheServerDidIntoAReply) {
    struct Case {
        std::vector<std::string> arguments;
        std::int32_t status;
        // Empty: a success reply is expected.
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"reply"}, 0, ""},
        {{"reply", "5"}, 5, ""}, // a readable reply is believed
        {{"silent"}, 0, "Server imd_battery terminated unexpectedly with code 0"},
        {{"silent", "253"}, 253, "Server imd_battery terminated unexpectedly with code 253"},
        {{"stderr", "7"}, 7,
         "first line\n[ERROR] (server.cpp:12) device AABBCCDD00112233 failed\n"}, // identifier shortened
        {{"stderr", "123"}, 123, "Server name is not valid: imd_battery."},
        {{"stderr", "137"}, 137, "Server imd_battery terminated due to a code signing issue."},
        {{"crash"}, SIGABRT, "Server imd_battery terminated unexpectedly with code 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front() + " " + std::to_string(c.status));
        std::int32_t status = -99;
        std::string standardError;
        const auto reply = IMDInvokeServer(kWexIMDRunnerBattery, bundle_, c.arguments, &standardError, &status);
        EXPECT_EQ(status, c.status);
        if (c.message.empty()) {
            IMDError error;
            auto payload = IMDResponseUnwrap(IMDValue(reply), &error);
            ASSERT_TRUE(payload.has_value()) << error.debugDescription();
            EXPECT_EQ(*IMDValueFind(*payload, "value")->stringValue(), "ok");
            continue;
        }
        const auto error = parsedError(reply);
        EXPECT_EQ(error.code, c.status);
        EXPECT_EQ(error.domain, kWexIMDErrorDomain);
        ASSERT_TRUE(error.failureReason().has_value());
        EXPECT_EQ(error.failureReason()->rfind(c.message, 0), 0u) << *error.failureReason();
    }
}

TEST_F(ServerRunnerTest, RefusesNamesOutsideTheTableWithoutStartingAnything) {
    for (const std::string name : {"../imd_battery", "imd_battery/..", "/bin/sh", "imd_test", "", "imd_list"}) {
        SCOPED_TRACE(name);
        std::int32_t status = -99;
        std::string standardError = "unchanged";
        const auto reply = IMDInvokeServer(name, bundle_, {"reply"}, &standardError, &status);
        const auto error = parsedError(reply);
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.failureReason(), fmt::format("Server executable not found for \"{}\"", name));
        EXPECT_EQ(status, -99);
        EXPECT_EQ(standardError, "unchanged");
    }
}

TEST_F(ServerRunnerTest, LargeRepliesAndTalkativeServersPassWithoutStalling) {
    auto reply = IMDInvokeServer(kWexIMDRunnerBattery, bundle_, {"large"}, nullptr, nullptr);
    IMDError error;
    auto payload = IMDResponseUnwrap(IMDValue(reply), &error);
    ASSERT_TRUE(payload.has_value()) << error.debugDescription();
    EXPECT_EQ(IMDValueFind(*payload, "Image")->dataValue()->size(), 8u * 1024 * 1024);

    std::string standardError;
    reply = IMDInvokeServer(kWexIMDRunnerBattery, bundle_, {"noisy"}, &standardError, nullptr);
    EXPECT_TRUE(IMDResponseUnwrap(IMDValue(reply), &error).has_value());
    EXPECT_LE(standardError.size(), 64u * 1024); // only the end is kept
}

TEST_F(ServerRunnerTest, EndsServersThatWriteTooMuchOrRunTooLong) {
    IMDServerRunLimits limits;
    limits.outputLimit = 1024 * 1024;
    std::int32_t status = -99;
    auto error = parsedError(IMDInvokeServer(kWexIMDRunnerBattery, bundle_, {"flood"}, nullptr, &status, limits));
    EXPECT_EQ(status, SIGKILL);
    EXPECT_NE(error.failureReason()->find("larger than 1048576 bytes"), std::string::npos);

    limits = {};
    limits.timeLimit = 200ms;
    limits.terminationGrace = 200ms;
    error = parsedError(IMDInvokeServer(kWexIMDRunnerBattery, bundle_, {"hang"}, nullptr, &status, limits));
    EXPECT_EQ(status, SIGTERM);
    EXPECT_EQ(error.failureReason(), "Server imd_battery did not finish in time and was ended");

    // Long enough for a loaded machine to start the server before it is ended:
    // a SIGTERM that lands before the server ignores it would end it too early.
    limits.timeLimit = 2s;
    error = parsedError(IMDInvokeServer(kWexIMDRunnerBattery, bundle_, {"stubborn"}, nullptr, &status, limits));
    EXPECT_EQ(status, SIGKILL);
    EXPECT_EQ(error.code, SIGKILL);
}

// Collects what a streaming server delivers.
struct StreamRecorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::promise<std::optional<IMDError>> ended;
};

// A stop request comes from `stop` once the server runs.
std::optional<IMDError> runStream(const IMDServerBundle& bundle, const std::string& mode, StreamRecorder& recorder,
                                  std::stop_source* stop = nullptr) {
    platform::dispatch::DispatchQueue waitQueue("IMDServerRunnerTests.wait");
    platform::dispatch::DispatchQueue callbackQueue("IMDServerRunnerTests.callback");
    auto startError = IMDInvokeStreamingServer(
        kWexIMDRunnerEvents, bundle, {mode}, waitQueue, callbackQueue,
        [&](const std::string& line) {
            std::lock_guard lock(recorder.mutex);
            recorder.lines.push_back(line);
        },
        [&](const std::optional<IMDError>& error) { recorder.ended.set_value(error); },
        stop ? stop->get_token() : std::stop_token());
    EXPECT_FALSE(startError.has_value());
    if (stop) stop->request_stop();
    auto ended = recorder.ended.get_future();
    if (ended.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the streaming server did not end";
        return std::nullopt;
    }
    return ended.get();
}

TEST_F(ServerRunnerTest, StreamsEventLinesAndReportsAFailureAsAnError) {
    StreamRecorder events;
    EXPECT_FALSE(runStream(bundle_, "events", events).has_value());
    EXPECT_EQ(events.lines, (std::vector<std::string>{"1,1,00008030-001A2B3C4D5E6F70", "2,1,00008030-001A2B3C4D5E6F70",
                                                      "3,2,00008030-001A2B3C4D5E6F71"}));

    StreamRecorder failing;
    const auto error = runStream(bundle_, "events-fail", failing);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, -7);
    EXPECT_EQ(error->failureReason(), "No device access");
    EXPECT_EQ(failing.lines, (std::vector<std::string>{"1,1,00008030-001A2B3C4D5E6F70"}));

    StreamRecorder crashing;
    const auto crashError = runStream(bundle_, "crash", crashing);
    ASSERT_TRUE(crashError.has_value());
    EXPECT_EQ(crashError->code, SIGABRT);
    EXPECT_EQ(crashError->failureReason(), "Server imd_events terminated unexpectedly with code 6");
}

TEST_F(ServerRunnerTest, AStopRequestEndsTheStreamingServerAndReportsItsEnd) {
    // A server that would run for ever ends by SIGTERM, and that end arrives as any other.
    StreamRecorder hanging;
    std::stop_source stop;
    const auto error = runStream(bundle_, "hang", hanging, &stop);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->code, SIGTERM);
    EXPECT_TRUE(hanging.lines.empty());
}

TEST(IMDServerErrorTailTest, KeepsTheLastLinesAndShortensIdentifiers) {
    EXPECT_EQ(IMDServerErrorTail("a\nb\nc\n", 2), "b\nc\n");
    EXPECT_EQ(IMDServerErrorTail("a\nb\nc", 5), "a\nb\nc");
    EXPECT_EQ(IMDServerErrorTail("udid 00008030-001A2B3C4D5E6F70 at 12:34", 1), "udid 001A2B3C4D5E6F70 at 12:34");
}

// Writes bytes into a pipe and closes it; the reader sees them and the end.
class LineReaderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
    void TearDown() override {
        for (int fd : fds_) if (fd >= 0) close(fd);
    }
    void writeAndClose(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fds_[1]);
        fds_[1] = -1;
    }
    // The lines delivered until the end of the stream.
    std::vector<std::string> read(const std::string& bytes, bool stopAfterFirst = false, std::size_t maximum = 0) {
        std::vector<std::string> lines;
        std::promise<void> done;
        platform::dispatch::DispatchQueue queue("LineReaderTest");
        LineReader reader;
        reader.startReadingLines(
            fds_[0], queue,
            [&](const std::string& line, bool* stop) {
                lines.push_back(line);
                *stop = stopAfterFirst;
            },
            [&] { done.set_value(); }, maximum);
        writeAndClose(bytes);
        EXPECT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
        reader.stopReadingLines();
        queue.sync([] {});
        return lines;
    }
    int fds_[2] = {-1, -1};
};

TEST_F(LineReaderTest, SplitsAtNewlinesAndDeliversTheRestAtTheEnd) {
    EXPECT_EQ(read("a\nb\r\nc"), (std::vector<std::string>{"a", "b\r", "c"}));
}

TEST_F(LineReaderTest, StopsWhenTheCallbackSaysSo) {
    EXPECT_EQ(read("a\nb\n", true), (std::vector<std::string>{"a"}));
}

TEST_F(LineReaderTest, CutsALineWithoutNewlineAtTheLimit) {
    EXPECT_EQ(read(std::string(10, 'x') + "\nyy\n", false, 4), (std::vector<std::string>{"xxxx", "xxxx", "xx", "yy"}));
}

TEST_F(LineReaderTest, DropsUndecodableLines) {
    EXPECT_EQ(read("ok\n\xff\xfe\nfine\n"), (std::vector<std::string>{"ok", "fine"}));
}

TEST_F(LineReaderTest, StartingAgainReplacesTheFirstCallback) {
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::promise<void> done;
    LineReader reader;
    reader.startReadingLinesWithBlock(fds_[0], [&](const std::string& line, bool*) { first.push_back(line); });
    reader.startReadingLines(fds_[0], std::nullopt, [&](const std::string& line, bool*) { second.push_back(line); },
                             [&] { done.set_value(); });
    writeAndClose("a\nb\n");
    ASSERT_EQ(done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace WexIMD
