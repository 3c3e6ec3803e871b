#pragma once

// A fake HID bus for the controller tests: HID devices below a fake
// /sys/bus/hid/devices whose hidraw nodes are socket pairs.

#include "classic-service/tests/HIDFixtures.hpp"

#include "classic-service/HID/HIDDeviceClient.hpp"

#include "platform/power/HIDRawDevice.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace HIDFixtures {

using Bytes = std::vector<std::uint8_t>;

// A report descriptor with numbered input reports of the given sizes (the
// id byte included) and feature reports likewise.
inline Bytes descriptor(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& inputs,
                        const std::vector<std::pair<std::uint8_t, std::uint8_t>>& features = {}) {
    Bytes bytes{0x05, 0x01, 0x09, 0x05, 0xA1, 0x01, 0x75, 0x08};
    for (const auto& [id, size] : inputs) bytes.insert(bytes.end(), {0x85, id, 0x95, static_cast<std::uint8_t>(size - 1), 0x81, 0x02});
    for (const auto& [id, size] : features) bytes.insert(bytes.end(), {0x85, id, 0x95, static_cast<std::uint8_t>(size - 1), 0xB1, 0x02});
    bytes.push_back(0xC0);
    return bytes;
}

// HID devices below a fake /sys/bus/hid/devices; each hidraw node is one end
// of a SOCK_SEQPACKET pair (report boundaries kept), the test holding the other.
class FakeHIDBus {
public:
    std::filesystem::path root() const { return folder.path() / "bus" / "hid" / "devices"; }
    std::filesystem::path devRoot() const { return folder.path() / "dev"; }

    // Adds a device "BBBB:VVVV:PPPP.NNNN" with a hidraw node "hidrawN".
    std::string add(std::uint16_t bus, std::uint16_t vendor, std::uint16_t product, const std::string& uniq,
                    const std::string& driver, const Bytes& reportDescriptor, const std::string& name = "Controller") {
        const int number = ++count_;
        char id[32];
        std::snprintf(id, sizeof id, "%04X:%04X:%04X.%04X", bus, vendor, product, number);
        char hidID[40];
        std::snprintf(hidID, sizeof hidID, "%04X:%08X:%08X", bus, vendor, product);
        const auto device = root() / id;
        write(device / "uevent", "DRIVER=" + driver + "\nHID_ID=" + hidID + "\nHID_NAME=" + name + "\nHID_UNIQ=" + uniq + "\n");
        std::filesystem::create_directories(device / "hidraw" / ("hidraw" + std::to_string(number)));
        std::ofstream(device / "report_descriptor", std::ios::binary)
            .write(reinterpret_cast<const char*>(reportDescriptor.data()), static_cast<std::streamsize>(reportDescriptor.size()));
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
        ::fcntl(pair[0], F_SETFL, O_NONBLOCK);
        nodes_.emplace(devRoot() / ("hidraw" + std::to_string(number)), Node{platform::posix::FileDescriptor(pair[0]), platform::posix::FileDescriptor(pair[1])});
        return id;
    }

    void setSupply(const std::string& device, const std::string& supply, const std::map<std::string, std::string>& files) {
        for (const auto& [file, text] : files) write(root() / device / "power_supply" / supply / file, text + "\n");
    }

    // The opener the clients use; counts the nodes opened.
    ClassicPeerAgent::HIDRawOpener opener() {
        return [this](const std::filesystem::path& node) {
            ++opened;
            auto& found = nodes_.at(node);
            return platform::power::HIDRawDevice(std::move(found.device));
        };
    }
    std::filesystem::path node(const std::string& device) const {
        return devRoot() / ("hidraw" + std::to_string(std::stoi(device.substr(device.find('.') + 1), nullptr, 16)));
    }

    // Sends one input report to the client of `device`.
    void send(const std::string& device, const Bytes& report) {
        ASSERT_EQ(::send(nodes_.at(node(device)).test.get(), report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
    }
    // The next output report the client wrote, waiting up to `wait` for it.
    std::optional<Bytes> written(const std::string& device, std::chrono::milliseconds wait = std::chrono::seconds(5)) {
        pollfd fd{nodes_.at(node(device)).test.get(), POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        Bytes buffer(512);
        const auto size = ::recv(fd.fd, buffer.data(), buffer.size(), 0);
        if (size <= 0) return std::nullopt;
        buffer.resize(static_cast<std::size_t>(size));
        return buffer;
    }

    WexTesting::TemporaryFolder folder;
    std::atomic<int> opened = 0;

private:
    struct Node {
        platform::posix::FileDescriptor device;
        platform::posix::FileDescriptor test;
    };
    int count_ = 0;
    std::map<std::filesystem::path, Node> nodes_;
};

} // namespace HIDFixtures
