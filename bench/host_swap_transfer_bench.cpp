// One Host Swap transfer's protocol overhead: a headset moved from one
// computer to the other by their transfer drivers, over two real channels
// on loopback (sealed frames, the channels' threads, the main queue, the
// task pool), with Bluetooth that answers at once; each iteration moves it
// one way, the next one back. Yardstick: the same three messages (request,
// released, acquired) of the same sizes over a bare TCP connection on
// loopback between two threads, blocking reads and writes. Goal: at most
// 2 times the yardstick. A third measure, outside the ratio, tells how
// much of it is the sealing, opening and coding of the three frames alone
// (both ends' work, on one thread).

#include "BenchSummary.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapTransferDriver.hpp"
#include "WexUI/TestSupport/FakeHostSwapBluetooth.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "WexBase/UUID.hpp"

#include "testing/Inbox.hpp"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <thread>

namespace {

using WexUI::HostSwapTransferProgress;

const WexBase::Data kHeadsetAddress{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};

WexFoundation::Device headset(const std::string& source) {
    WexFoundation::Device device;
    device.id = "HEADSET";
    device.kind = WexFoundation::DeviceKind::headset;
    device.address = kHeadsetAddress;
    device.name = "Kim's Buds";
    device.isPaired = source.empty();
    device.source = source.empty() ? WexFoundation::DeviceSource::local() : WexFoundation::DeviceSource::nearbyHost(source);
    return device;
}

// The transfers that ended, to wait for one.
using Finishes = WexTesting::Inbox<int>;

// One computer: its keys, channel, Bluetooth and driver.
struct Computer {
    std::string id;
    HostSwapTestSupport::InMemoryHostSwapKeys keys;
    WexUI::FixedHostSwapHostState host;
    std::shared_ptr<WexUI::FakeHostSwapBluetooth> bluetooth = std::make_shared<WexUI::FakeHostSwapBluetooth>();
    WexUI::HostSwapChannel channel;
    std::shared_ptr<WexUI::HostSwapTransferDriver> driver;
    WexBase::Cancellable observation;

    Computer(std::string hostID, std::shared_ptr<platform::mdns::ServiceRegistry> registry, Finishes& finishes)
        : id(hostID), host(hostID), channel(keys, host, {.registry = std::move(registry), .displayName = [hostID] { return hostID; }}) {
        driver = WexUI::HostSwapTransferDriver::make({
            .send = [this](const std::string& peer, const WexUI::HostSwapTransferMessage& m) { return channel.send(peer, m); },
            .pairingSlot = WexCore::HostSwapPeripheralAcquisitionCoordinator::make(),
            .hardware = bluetooth->hardware(),
            .hostDevice = [hostID] {
                WexFoundation::Device device;
                device.id = hostID;
                device.kind = WexFoundation::DeviceKind::host;
                return device;
            },
            .localPeripheral = [this](const WexFoundation::WCBluetoothAddress&) {
                return bluetooth->isPaired() ? std::optional(headset("")) : std::nullopt;
            },
        });
        observation = driver->observe([&finishes](const HostSwapTransferProgress& p) {
            if (p.isFinished && p.succeeded()) finishes.push(1);
        });
        channel.onMessage = [this](const std::string& peer, const WexUI::HostSwapChannelMessage& m) {
            if (m.transfer) driver->received(peer, *m.transfer);
        };
    }
    ~Computer() {
        channel.invalidate();
        driver->invalidate();
    }
};

void BM_TransferOverChannels(benchmark::State& state) {
    auto registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>(std::vector<std::string>{"127.0.0.1"});
    Finishes finishes;
    Computer a("HOST-A", registry, finishes), b("HOST-B", registry, finishes);
    a.keys.addPairedKey("HOST-B", *b.keys.ensureSharedMultiHostKey());
    b.keys.addPairedKey("HOST-A", *a.keys.ensureSharedMultiHostKey());
    a.bluetooth->setPaired(true, "Kim's Buds");
    a.channel.activate();
    b.channel.activate();
    while (a.channel.connectedPeers().empty() || b.channel.connectedPeers().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    int ended = 0;
    bool toB = true;
    for (auto _ : state) {
        auto& receiver = toB ? b : a;
        auto& sender = toB ? a : b;
        const auto started = receiver.driver->receive(headset(sender.id), sender.id);
        if (!std::holds_alternative<std::string>(started)) {
            state.SkipWithError("the transfer did not start");
            break;
        }
        // Both sides end: the sender's and the receiver's finish.
        ended += 2;
        (void)finishes.waitFor(static_cast<std::size_t>(ended));
        toB = !toB;
    }
}

// A transfer's three steps as channel messages: request, released, acquired.
std::array<WexUI::HostSwapChannelMessage, 3> transferMessages(double timestamp) {
    const auto id = WexBase::UUID().uuidString();
    const std::array<WexUI::HostSwapTransferMessage, 3> steps{{
        {.kind = WexUI::HostSwapTransferMessage::Kind::request, .transferID = id, .address = kHeadsetAddress},
        {.kind = WexUI::HostSwapTransferMessage::Kind::released, .transferID = id, .name = "Kim's Buds"},
        {.kind = WexUI::HostSwapTransferMessage::Kind::acquired, .transferID = id},
    }};
    std::array<WexUI::HostSwapChannelMessage, 3> messages;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        messages[i] = WexUI::HostSwapChannelMessage::make(WexUI::HostSwapChannelMessage::Type::transfer, "HOST-A", "HOST-B", timestamp);
        messages[i].transfer = steps[i];
    }
    return messages;
}

// The frames' sizes on the wire: sealed request, released and acquired steps.
std::array<std::size_t, 3> transferFrameSizes() {
    HostSwapTestSupport::InMemoryHostSwapKeys keys;
    keys.ensureSharedMultiHostKey();
    std::array<std::size_t, 3> sizes{};
    const auto messages = transferMessages(0);
    for (std::size_t i = 0; i < messages.size(); ++i) sizes[i] = messages[i].sealedFrame(keys).size();
    return sizes;
}

// Each of the three frames sealed by one computer and read and opened by the other.
void BM_SealAndOpenTheSameMessages(benchmark::State& state) {
    HostSwapTestSupport::InMemoryHostSwapKeys a, b;
    a.addPairedKey("HOST-B", *b.ensureSharedMultiHostKey());
    b.addPairedKey("HOST-A", *a.ensureSharedMultiHostKey());
    const auto messages = transferMessages(WexBase::Date::now().secondsSinceReferenceDate);
    WexUI::HostSwapPairingFrameReader reader;
    for (auto _ : state) {
        for (const auto& message : messages) {
            const auto frame = message.sealedFrame(a);
            reader.append(frame.data(), frame.size());
            const auto payload = reader.nextFrame();
            benchmark::DoNotOptimize(WexUI::HostSwapChannelMessage::open(*payload, b, "HOST-B"));
        }
    }
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const auto written = ::write(fd, data, size);
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

bool readAll(int fd, char* data, std::size_t size) {
    while (size > 0) {
        const auto got = ::read(fd, data, size);
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void BM_SameMessagesOverBareTCP(benchmark::State& state) {
    const auto sizes = transferFrameSizes();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int server = ::accept(listener, nullptr, nullptr);
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    // The sender's side: answers each request with released, then reads
    // acquired, and its side has ended (as the product's sender finishes).
    Finishes finishes;
    std::vector<char> buffer(65536, 'x');
    std::thread sender([&, fd = server] {
        std::vector<char> in(65536);
        for (;;) {
            if (!readAll(fd, in.data(), sizes[0])) return;
            writeAll(fd, buffer.data(), sizes[1]);
            if (!readAll(fd, in.data(), sizes[2])) return;
            finishes.push(1);
        }
    });
    std::vector<char> in(65536);
    int ended = 0;
    for (auto _ : state) {
        writeAll(client, buffer.data(), sizes[0]);
        readAll(client, in.data(), sizes[1]);
        writeAll(client, buffer.data(), sizes[2]);
        (void)finishes.waitFor(static_cast<std::size_t>(++ended));
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
    sender.join();
    ::close(server);
    ::close(listener);
}

BENCHMARK(BM_SameMessagesOverBareTCP)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_TransferOverChannels)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_SealAndOpenTheSameMessages)->UseRealTime()->Repetitions(5);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("one transfer over the channels / the same messages over bare TCP (goal <= 2.00)",
                       "BM_SameMessagesOverBareTCP", "BM_TransferOverChannels");
    summary.printRatio("of which at least: sealing, opening and coding the three frames / bare TCP (for information)",
                       "BM_SameMessagesOverBareTCP", "BM_SealAndOpenTheSameMessages");
})
