#include "ServerFixture.hpp"

#include <unistd.h>

namespace WexIMD::Testing {

std::optional<IMDError> ServerRun::error() const {
    if (!reply) {
        return std::nullopt;
    }
    IMDError parsed;
    if (IMDResponseUnwrap(*reply, &parsed)) {
        return std::nullopt;
    }
    return parsed;
}

std::vector<IMDError> ServerRun::warnings() const {
    std::vector<IMDError> parsed;
    const IMDValue list = value("warnings");
    if (list.arrayValue() != nullptr) {
        for (const auto& warning : *list.arrayValue()) {
            parsed.push_back(IMDErrorParse(warning, nullptr));
        }
    }
    return parsed;
}

void ServerFixture::SetUp() {
    // Kept short: the fake's socket path must fit a Unix socket address.
    static int runs = 0;
    directory_ = std::filesystem::temp_directory_path() /
                 ("wexlo-imd-" + std::to_string(::getpid()) + "-" + std::to_string(++runs));
    std::filesystem::remove_all(directory_);
    std::filesystem::create_directories(directory_ / "home");
    usbmuxd_ = std::make_unique<FakeUsbmuxd>(directory_ / "usbmuxd.sock");
}

void ServerFixture::TearDown() {
    usbmuxd_.reset();
    std::filesystem::remove_all(directory_);
}

std::string ServerFixture::toolDirectory() {
    return WEXLO_IMDRUNNER_DIRECTORY;
}

std::map<std::string, std::string> ServerFixture::environment() const {
    std::map<std::string, std::string> variables{
        {"USBMUXD_SOCKET_ADDRESS", usbmuxd_->socketAddress()},
        {"HOME", (directory_ / "home").string()},
        {"WEXLO_TESTING", "1"},
        {"WEXLO_IMD_TIMEOUT_INTERVAL", timeoutOverride_},
    };
    return variables;
}

ServerRun ServerFixture::run(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ServerRun result;
    result.process = ServerProcess::run(toolDirectory() + "/" + program, argv, environment(), kProcessWait);
    result.reply = IMDParsePropertyList(result.process.standardOutput);
    return result;
}

} // namespace WexIMD::Testing
