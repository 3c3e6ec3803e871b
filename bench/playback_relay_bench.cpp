// One now-playing info push carrying 300 KB of artwork, from the service's
// encoding to the client's decoded values, through the loopback transport,
// against a bare one-way call of the XPC layer carrying the same bytes as
// data (the yardstick). Target: the push at most 1.3 times the yardstick.

#include "BenchSummary.hpp"

#include "now-playing/center/PlaybackRelayInterface.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <condition_variable>
#include <mutex>

namespace {

using namespace WexNowPlaying;
using namespace platform::xpc;
using namespace std::chrono_literals;
using WexBase::Value;

constexpr std::size_t kArtworkBytes = 300 * 1024;
constexpr const char* kYardstickMember = "artworkData:";

// Counts deliveries; a benchmark waits for each one.
class Arrivals {
public:
    void arrived() {
        {
            std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    void waitFor(std::uint64_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return count_ >= count; });
    }
    std::uint64_t count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
};

class ReceivingClient final : public NowPlayingClientProtocol {
public:
    explicit ReceivingClient(Arrivals& arrivals) : arrivals_(arrivals) {}
    void nowPlayingAvailableOriginsChanged(std::vector<NowPlayingOriginData>) override {}
    void nowPlayingActiveOriginChanged(std::int64_t) override {}
    void nowPlayingOriginNowPlayingInfoChanged(NowPlayingOriginData, std::optional<Value::Dictionary> info,
                                               std::optional<NowPlayingProcessData>,
                                               std::optional<std::vector<NowPlayingCommandData>>) override {
        benchmark::DoNotOptimize(info);
        arrivals_.arrived();
    }
    void nowPlayingPlaybackStateChanged(std::int64_t, MRPlaybackState) override {}

private:
    Arrivals& arrivals_;
};

class Fixture {
public:
    Fixture() {
        artwork_ = WexBase::Data(kArtworkBytes);
        for (std::size_t index = 0; index < artwork_.size(); ++index) artwork_[index] = static_cast<std::uint8_t>(index * 31);
        info_ = Value::Dictionary{{"kMRMediaRemoteNowPlayingInfoTitle", "A Title"},
                                  {"kMRMediaRemoteNowPlayingInfoArtist", "An Artist"},
                                  {"kMRMediaRemoteNowPlayingInfoDuration", 215.5},
                                  {"kMRMediaRemoteNowPlayingInfoTimestamp", WexBase::Date{787654321.25}},
                                  {std::string(kNowPlayingInfoArtworkData), artwork_}};

        auto object = std::make_shared<XPCExportedObject>();
        configureNowPlayingClientInterface(*object, receiver_);
        object->handleOneWay(kYardstickMember, [this](const XPCMessage& message) {
            benchmark::DoNotOptimize(message.argument(0).dataContents());
            arrivals_.arrived();
        });
        server_ = std::make_unique<XPCServer>(BusServiceAddress::xpcService("org.wexlo.Bench.PlaybackRelay"),
                                              std::make_shared<XPCExportedObject>(), nullptr,
                                              XPCServer::Options{.transport = bus_->transportFactory()});
        server_->resume();
        client_ = std::make_unique<XPCClient>(BusServiceAddress::xpcService("org.wexlo.Bench.PlaybackRelay"),
                                              XPCClient::Options{.clientObject = object, .transport = bus_->transportFactory()});
        client_->connect();
        target_ = server_->clients().at(0);
    }

    void push() {
        const auto expected = arrivals_.count() + 1;
        NowPlayingClientMessage::originNowPlayingInfoChanged(origin_, info_, std::nullopt, std::nullopt).sendTo({*target_});
        arrivals_.waitFor(expected);
    }
    void yardstick() {
        const auto expected = arrivals_.count() + 1;
        XPCObject::Array arguments;
        arguments.push_back(XPCObject::data(artwork_));
        target_->send(kYardstickMember, std::move(arguments));
        arrivals_.waitFor(expected);
    }

private:
    Arrivals arrivals_;
    std::shared_ptr<ReceivingClient> receiver_ = std::make_shared<ReceivingClient>(arrivals_);
    WexBase::Data artwork_;
    // Optional as the service holds it: a plain dictionary would be copied into one per push.
    std::optional<Value::Dictionary> info_;
    NowPlayingOriginData origin_{1, "Local", true, std::nullopt};
    std::shared_ptr<LoopbackBus> bus_ = LoopbackBus::create();
    std::unique_ptr<XPCServer> server_;
    std::unique_ptr<XPCClient> client_;
    std::optional<XPCRemoteObject> target_;
};

Fixture& fixture() {
    static Fixture* const shared = new Fixture;
    return *shared;
}

void BM_InfoPushWithArtwork(benchmark::State& state) {
    auto& rig = fixture();
    for (auto _ : state) rig.push();
}
BENCHMARK(BM_InfoPushWithArtwork)->Unit(benchmark::kMicrosecond);

void BM_BareOneWayCallWithArtworkBytes(benchmark::State& state) {
    auto& rig = fixture();
    for (auto _ : state) rig.yardstick();
}
BENCHMARK(BM_BareOneWayCallWithArtworkBytes)->Unit(benchmark::kMicrosecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("info push / bare one-way call (target <= 1.3)", "BM_BareOneWayCallWithArtworkBytes",
                       "BM_InfoPushWithArtwork");
})
