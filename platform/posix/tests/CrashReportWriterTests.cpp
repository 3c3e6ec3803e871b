// A child process installs the crash-report writer and dies of a signal;
// the report it leaves behind is read back.

#include "platform/posix/CrashReportWriter.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>

TEST(CrashReportWriter, AFatalSignalLeavesAPrivateReportAndStillEndsTheProcess) {
    for (const int signal : {SIGABRT, SIGSEGV}) {
        WexTesting::TemporaryFolder folder;
        const auto reports = folder.path() / "DiagnosticReports";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (!platform::posix::installCrashReportWriter(reports, "WexTest/Service")) ::_exit(3);
            ::raise(signal);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);

        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(reports)) files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        const std::string name = files[0].filename().string();
        EXPECT_EQ(name.rfind("WexTest-Service-" + std::to_string(child) + "-", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(".crash"));
        struct stat info {};
        ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(reports.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);

        std::stringstream text;
        text << std::ifstream(files[0]).rdbuf();
        const std::string expected = "Signal: " + std::to_string(signal) + (signal == SIGABRT ? " (SIGABRT)" : " (SIGSEGV)");
        EXPECT_NE(text.str().find(expected), std::string::npos) << text.str();
        EXPECT_NE(text.str().find("Process: WexTest-Service\nPID: " + std::to_string(child)), std::string::npos);
        EXPECT_NE(text.str().find("Backtrace:\n"), std::string::npos);
        EXPECT_GT(text.str().size(), text.str().find("Backtrace:\n") + 12);  // frames follow
    }
}
