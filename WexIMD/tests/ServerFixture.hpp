#pragma once

// Runs the real server tool against a fake usbmuxd in a temporary folder.

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "WexIMD/TestSupport/ServerProcess.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace WexIMD::Testing {

inline constexpr const char* kPhoneUDID = "00008030-001A2B3C4D5E6F70";
inline constexpr const char* kWatchUDID = "00008301-0A0B0C0D0E0F1011";

struct ServerRun {
    ServerProcessResult process;
    std::optional<IMDValue> reply; // the parsed standard output

    const IMDValue* response() const { return reply ? reply->find("response") : nullptr; }
    std::optional<IMDError> error() const;
};

class ServerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder of imdrunner and its program names.
    static std::string toolDirectory();
    // Variables every server run gets: the fake's socket, a private HOME, the
    // test time-out override when set.
    std::map<std::string, std::string> environment() const;

    // Runs the server named program with arguments after the program name.
    ServerRun run(const std::string& program, const std::vector<std::string>& arguments = {});

    std::filesystem::path directory_;
    std::unique_ptr<FakeUsbmuxd> usbmuxd_;
    // Seconds of the server time-out for the next runs; unset keeps the default.
    std::optional<std::string> timeoutOverride_;
};

} // namespace WexIMD::Testing
