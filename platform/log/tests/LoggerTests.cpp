/*
 * Checks what the logger writes by pointing standard error at a pipe or by installing a test sink.
 * The logger keeps what it read from the environment, so a change to WEXLO_VERBOSE or
 * WEXLO_LOG_DEBUG counts only after rereadEnvironment(), which has to run before the next entry is
 * logged. The environment, standard error and the sink belong to the whole process, so these tests
 * cannot run side by side in one process. The two tests that read standard error are skipped where
 * the journal's socket is writable, because entries go there instead.
 */
#include "platform/log/Logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform::log;

namespace {

// Runs `body` with standard error redirected to a pipe and returns what it wrote.
template <class F>
std::string captureStandardError(F body) {
    // Nothing reads the pipe until body has returned, so its output has to fit the pipe's buffer;
    // a larger amount would block the write for good.
    int pipeEnds[2];
    EXPECT_EQ(::pipe(pipeEnds), 0);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    ::close(pipeEnds[1]);
    body();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Both write ends are closed by now, one by close() and the other by the dup2 that put
    // standard error back. Otherwise the read loop would wait for more text instead of meeting the
    // end of the pipe.
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(pipeEnds[0]);
    return text;
}

} // namespace

// Without the journal, standard error gets errors and faults only, unless
// verbose output is asked for (WEXLO_VERBOSE, or WEXLO_LOG_DEBUG); then every
// written level, one line per entry.
TEST(Logger, WithoutJournalStandardErrorGetsErrorsUnlessVerbose) {
    if (::access("/run/systemd/journal/socket", W_OK) == 0) GTEST_SKIP() << "the journal runs here";
    const Logger logger("org.example.Sub", "Cat");
    const auto name = std::string(program_invocation_short_name) + "[" + std::to_string(::getpid()) + "] ";
    const auto logSome = [&] {
        logger.notice("hello");
        logger.error("wrong");
        logger.fault("broken");
        logger.debug("hidden");
    };
    struct Case {
        const char* variable;
        std::string expected;
    };
    // A null variable is the quiet case. "hidden" is in neither text, because WEXLO_LOG_DEBUG is
    // unset for both.
    const Case cases[] = {
        {nullptr, name + "<org.example.Sub:Cat> error: wrong\n" + name + "<org.example.Sub:Cat> fault: broken\n"},
        {"WEXLO_VERBOSE", name + "<org.example.Sub:Cat> hello\n" + name + "<org.example.Sub:Cat> error: wrong\n" + name +
                              "<org.example.Sub:Cat> fault: broken\n"},
    };
    // The value is copied because setenv and unsetenv may invalidate what getenv returned;
    // afterwards the pointer is only tested for null.
    const char* saved = std::getenv("WEXLO_VERBOSE");
    const std::string savedValue = saved ? saved : "";
    ::unsetenv("WEXLO_LOG_DEBUG");
    for (const auto& c : cases) {
        if (c.variable) ::setenv(c.variable, "1", 1);
        else ::unsetenv("WEXLO_VERBOSE");
        rereadEnvironment();
        EXPECT_EQ(captureStandardError(logSome), c.expected) << (c.variable ? c.variable : "quiet");
        if (c.variable) ::unsetenv(c.variable);
    }
    ::setenv("WEXLO_LOG_DEBUG", "1", 1);
    rereadEnvironment();
    // Searches for the one line instead of comparing everything, since the other levels are
    // written here too.
    EXPECT_NE(captureStandardError(logSome).find("<org.example.Sub:Cat> debug: hidden\n"), std::string::npos);
    ::unsetenv("WEXLO_LOG_DEBUG");
    if (saved) ::setenv("WEXLO_VERBOSE", savedValue.c_str(), 1);
    rereadEnvironment();
}

TEST(Logger, TestSinkReceivesSubsystemCategoryAndLevel) {
    std::vector<std::string> seen;
    // An entry holds views, so the sink joins them into a string of its own. The level appears as
    // its number: error is 3, which gives "S/C/3/e".
    setSinkForTesting([&](const Entry& entry) {
        seen.push_back(std::string(entry.subsystem) + "/" + std::string(entry.category) + "/" +
                       std::to_string(static_cast<int>(entry.level)) + "/" + std::string(entry.message));
    });
    Logger("S", "C").error("e");
    // The sink refers to the local vector and has to be gone before the test returns; the debug
    // entry after it shows that nothing more arrives.
    setSinkForTesting(nullptr);
    Logger("S", "C").debug("not captured");
    EXPECT_EQ(seen, std::vector<std::string>{"S/C/" + std::to_string(static_cast<int>(Level::error)) + "/e"});
}

// A message given as a function is built only when its level is written:
// debug needs WEXLO_LOG_DEBUG (or a test sink, which takes every level);
// notices are always built.
TEST(Logger, LazyMessagesAreBuiltOnlyWhenTheirLevelIsWritten) {
    if (::access("/run/systemd/journal/socket", W_OK) == 0) GTEST_SKIP() << "the journal runs here";
    const Logger logger("org.example.Sub", "Cat");
    int built = 0;
    const auto message = [&] {
        ++built;
        return std::string("lazy");
    };
    ::unsetenv("WEXLO_LOG_DEBUG");
    ::setenv("WEXLO_VERBOSE", "1", 1);
    rereadEnvironment();
    auto text = captureStandardError([&] {
        logger.debug(message);
        // Verbose output alone does not include info, so this message stays unbuilt as well.
        logger.info(message);
    });
    EXPECT_EQ(built, 0);
    EXPECT_EQ(text, "");
    EXPECT_FALSE(logger.isEnabled(Level::debug));
    EXPECT_TRUE(logger.isEnabled(Level::defaultLevel));
    // notice() takes finished text only, so the function form goes through log() with the level.
    text = captureStandardError([&] { logger.log(Level::defaultLevel, message); });
    EXPECT_EQ(built, 1);
    EXPECT_NE(text.find("<org.example.Sub:Cat> lazy\n"), std::string::npos);

    ::setenv("WEXLO_LOG_DEBUG", "1", 1);
    rereadEnvironment();
    text = captureStandardError([&] { logger.debug(message); });
    ::unsetenv("WEXLO_LOG_DEBUG");
    // Debug is off again from here, so the third build below can only be due to the sink.
    rereadEnvironment();
    EXPECT_EQ(built, 2);
    EXPECT_NE(text.find("<org.example.Sub:Cat> debug: lazy\n"), std::string::npos);

    std::vector<std::string> seen;
    setSinkForTesting([&](const Entry& entry) { seen.emplace_back(entry.message); });
    logger.debug(message);
    setSinkForTesting(nullptr);
    EXPECT_EQ(built, 3);
    EXPECT_EQ(seen, std::vector<std::string>{"lazy"});
}
