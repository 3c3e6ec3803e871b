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

    // The payload; a null value when there is none.
    IMDValue response() const {
        const IMDValue* found = reply ? IMDValueFind(*reply, "response") : nullptr;
        return found != nullptr ? *found : IMDValue();
    }
    // The value under key of the payload; a null value when there is none.
    IMDValue value(const std::string& key) const {
        const IMDValue payload = response();
        const IMDValue* found = IMDValueFind(payload, key);
        return found != nullptr ? *found : IMDValue();
    }
    // The error of an error reply.
    std::optional<IMDError> error() const;
    // The response's warnings, parsed.
    std::vector<IMDError> warnings() const;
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
    // Seconds of the server time-out for the next runs. Generous by default,
    // so that a loaded machine never turns a slow run into a time-out.
    std::string timeoutOverride_ = "60";
    // How long a test waits for a server process before killing it.
    static constexpr std::chrono::seconds kProcessWait{120};
};

} // namespace WexIMD::Testing
