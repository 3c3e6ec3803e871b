// The real executable, spawned as its client's instance on a private session
// bus, offscreen with two screens whose display IDs come from a DRM tree of
// the test's own. The process writes a picture of each window it shows
// (test trees only), which is compared with the goldens.

#include "WexUI/ScreenPreview/ScreenPreviewAgentProtocol.hpp"

#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"
#include "testing/ChildProcesses.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StopUnderLoad.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <thread>

namespace ScreenPreview {
namespace {

using namespace std::chrono_literals;
using platform::xpc::CallResult;
using platform::xpc::XPCError;
using platform::xpc::XPCObject;
namespace member = WexUI::screenpreview;

constexpr std::uint32_t kBuiltInID = 71;
constexpr std::uint32_t kExternalID = 72;

void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A picture with a diagonal split, so scaling and cropping show in the golden.
WexBase::Data png(QColor first, QColor second, QSize size = {64, 40}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(first);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(second);
    painter.drawPolygon(QPolygon({QPoint(size.width(), 0), QPoint(size.width(), size.height()), QPoint(0, size.height())}));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

XPCObject wallpapers(std::map<std::string, WexBase::Data> entries) {
    XPCObject::Dictionary dictionary;
    for (auto& [key, data] : entries) dictionary.emplace(key, XPCObject::data(std::move(data)));
    return XPCObject::dictionary(std::move(dictionary));
}

class ScreenPreviewAgentProcess : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& root = folder_.path();
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(pictures());
        // Two screens side by side; the connectors carry their IDs.
        writeFile(root / "screens.json",
                  R"({"screens": [{"name": "eDP-1", "x": 0, "y": 0, "width": 320, "height": 200, "logicalDpi": 96},
                                  {"name": "HDMI-A-1", "x": 320, "y": 0, "width": 240, "height": 180, "logicalDpi": 96}]})");
        for (const auto& [name, id] : {std::pair{"card0-eDP-1", kBuiltInID}, std::pair{"card0-HDMI-A-1", kExternalID}}) {
            writeFile(root / "drm" / name / "status", "connected\n");
            writeFile(root / "drm" / name / "enabled", "enabled\n");
            writeFile(root / "drm" / name / "connector_id", std::to_string(id) + "\n");
        }
        // What the spawned service inherits.
        environment_.set("WEXLO_HOME", (root / "home").string());
        environment_.set("QT_QPA_PLATFORM", "offscreen:configfile=" + (root / "screens.json").string());
        environment_.set("QT_SCALE_FACTOR", "1");
        environment_.set("QT_ENABLE_HIGHDPI_SCALING", "0");
        environment_.set("WEXLO_TEST_DRM_ROOT", (root / "drm").string());
        environment_.set("WEXLO_TEST_LOCK_SCREEN_TIME", "9:41");
        environment_.set("WEXLO_TEST_WINDOW_PICTURES", pictures().string());
        bus_.emplace(root, "");
        platform::xpc::XPCServiceInstances::declare(WexFoundation::kScreenPreviewAgentServiceName(),
                                                    WEXLO_SCREEN_PREVIEW_AGENT_EXECUTABLE);
    }
    void TearDown() override {
        client_.reset();
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
    }

    std::filesystem::path pictures() const { return folder_.path() / "pictures"; }

    // A client with an instance of its own; its bus connection is `transport` when given.
    platform::xpc::XPCClient& connect(std::shared_ptr<platform::xpc::Transport> transport = nullptr) {
        platform::xpc::TransportFactory factory;
        if (transport) factory = [transport] { return transport; };
        client_ = std::make_unique<platform::xpc::XPCClient>(
            platform::xpc::BusServiceAddress::xpcService(WexFoundation::kScreenPreviewAgentServiceName()),
            platform::xpc::XPCClient::Options{.reconnectAutomatically = false, .connectTimeout = 20s, .transport = factory});
        EXPECT_TRUE(client_->setServiceInstance(WexBase::UUID()));
        client_->connect();
        EXPECT_EQ(client_->state(), platform::xpc::XPCConnectionState::connected);
        return *client_;
    }
    XPCObject::Array call(const char* name, XPCObject::Array arguments = {}) {
        const auto service = client_->serviceObject();
        if (!service) throw XPCError(XPCError::Code::invalid, "No connection to the service");
        return service->call(name, std::move(arguments), 20s);
    }
    // Presents; the presentation's error (none on success).
    std::optional<WexUI::WexUIError> present(XPCObject dictionary) {
        const auto reply = call(member::kPresentMember, {std::move(dictionary)});
        EXPECT_EQ(reply.size(), 1U);
        return reply.empty() ? std::nullopt : WexUI::screenPreviewErrorFromXPC(reply.front());
    }
    // The picture of the window last shown on the screen.
    QImage windowPicture(const std::string& screen) const {
        return QImage(QString::fromStdString((pictures() / (screen + ".png")).string()));
    }

    // The service process this test spawned (a child of this process).
    static std::optional<pid_t> instanceProcess() {
        return WexTesting::onlyRunningChild(WEXLO_SCREEN_PREVIEW_AGENT_EXECUTABLE);
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::unique_ptr<platform::xpc::XPCClient> client_;
};

TEST_F(ScreenPreviewAgentProcess, ShowsEachScreensWallpaperAndEndsWithOneWhenASecondDismissalFails) {
    connect();
    const auto process = instanceProcess();
    ASSERT_TRUE(process);
    EXPECT_FALSE(present(wallpapers({{std::to_string(kBuiltInID), png(QColor(200, 40, 40), QColor(240, 200, 40))},
                                     {std::to_string(kExternalID), png(QColor(30, 120, 60), QColor(40, 60, 200))}})));
    const QImage builtIn = windowPicture("eDP-1");
    const QImage external = windowPicture("HDMI-A-1");
    EXPECT_EQ(builtIn.size(), QSize(320, 200));
    EXPECT_EQ(external.size(), QSize(240, 180));
    WexTesting::expectMatchesGolden(builtIn, "preview-built-in");
    WexTesting::expectMatchesGolden(external, "preview-external");

    EXPECT_EQ(call(member::kDismissMember), XPCObject::Array{});
    // Nothing is left to dismiss: the reply still comes, then the process ends with 1.
    EXPECT_EQ(call(member::kDismissMember), XPCObject::Array{});
    EXPECT_EQ(WexTesting::endedChildStatus(*process), 1);
}

TEST_F(ScreenPreviewAgentProcess, PicturesTooLargeOrUndecodableGiveTheDefaultWallpaper) {
    connect();
    // A valid picture made larger than the limit by bytes after its end,
    // which a decoder would skip: only the size check keeps it out.
    auto oversized = png(Qt::red, Qt::yellow);
    oversized.resize(8 * 1024 * 1024 + 1, 0);
    EXPECT_FALSE(present(wallpapers({{std::to_string(kBuiltInID), std::move(oversized)},
                                     {std::to_string(kExternalID), WexBase::Data{'n', 'o', 't', ' ', 'p', 'n', 'g'}}})));
    const std::map<std::string, QImage> rejected = {{"eDP-1", windowPicture("eDP-1")},
                                                    {"HDMI-A-1", windowPicture("HDMI-A-1")}};
    EXPECT_EQ(call(member::kDismissMember), XPCObject::Array{});

    // The same pictures as for no wallpapers at all.
    EXPECT_FALSE(present(wallpapers({})));
    for (const auto& [screen, picture] : rejected) {
        SCOPED_TRACE(screen);
        EXPECT_TRUE(WexTesting::compareImages(picture, windowPicture(screen)).matches);
    }
    WexTesting::expectMatchesGolden(windowPicture("eDP-1"), "preview-built-in-default");
    EXPECT_EQ(call(member::kDismissMember), XPCObject::Array{});
}

TEST_F(ScreenPreviewAgentProcess, AMalformedDictionaryIsRefusedAndTheServiceGoesOn) {
    connect();
    for (const auto& dictionary : {wallpapers({{"eDP-1", png(Qt::red, Qt::blue)}}),
                                   wallpapers({{"4294967296", png(Qt::red, Qt::blue)}}),
                                   XPCObject::dictionary({{"71", XPCObject::string("picture")}})}) {
        try {
            call(member::kPresentMember, {dictionary});
            ADD_FAILURE() << "a malformed dictionary was taken";
        } catch (const XPCError& error) {
            EXPECT_EQ(error.errorCode(), XPCError::Code::invalidArguments);
        }
    }
    EXPECT_FALSE(present(wallpapers({{std::to_string(kBuiltInID), png(Qt::red, Qt::blue)}})));
}

TEST_F(ScreenPreviewAgentProcess, TheServiceEndsWithZeroOnInvalidationAndWhenItsClientGoes) {
    {
        SCOPED_TRACE("invalidation");
        connect();
        const auto process = instanceProcess();
        ASSERT_TRUE(process);
        // The reply never comes: the service ends instead.
        std::promise<CallResult> outcome;
        const auto service = client_->serviceObject();
        ASSERT_TRUE(service);
        service->callAsync(member::kInvalidateMember, {}, 20s,
                           [&outcome](CallResult result) { outcome.set_value(std::move(result)); });
        EXPECT_EQ(WexTesting::endedChildStatus(*process), 0);
        const auto result = outcome.get_future().get();
        EXPECT_TRUE(std::holds_alternative<XPCError>(result));
        client_.reset();
    }
    {
        SCOPED_TRACE("client gone");
        const auto transport = platform::xpc::Transport::sessionBus();
        connect(transport);
        const auto process = instanceProcess();
        ASSERT_TRUE(process);
        EXPECT_FALSE(present(wallpapers({})));
        // The client's bus connection goes, as when its process is killed.
        transport->close();
        EXPECT_EQ(WexTesting::endedChildStatus(*process), 0);
    }
}

// The stop series: SIGTERM while a client presents and dismisses the preview
// as fast as the service answers. The runtime stops on the main queue, the
// loop ends and main returns with 0; no round ends by a signal.
class ScreenPreviewAgentStop : public ScreenPreviewAgentProcess {};

TEST_F(ScreenPreviewAgentStop, SigtermWhilePresentingEndsTheServiceWithZero) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        auto& client = connect();
        const auto process = instanceProcess();
        ASSERT_TRUE(process) << "round " << round;
        const auto service = client.serviceObject();
        ASSERT_TRUE(service) << "round " << round;
        std::atomic<int> answered = 0;
        std::jthread load([&](std::stop_token stop) {
            // Strictly in turn: a dismissal with nothing shown ends the service with 1.
            try {
                while (!stop.stop_requested()) {
                    service->call(member::kPresentMember, {wallpapers({{std::to_string(kBuiltInID), png(Qt::red, Qt::blue)}})}, 20s);
                    service->call(member::kDismissMember, {}, 20s);
                    ++answered;
                }
            } catch (const XPCError&) {
                // The service ended under a call.
            }
        });
        ASSERT_TRUE(WexTesting::waitUntil([&] { return answered >= 2; })) << "round " << round;
        ASSERT_EQ(::kill(*process, SIGTERM), 0);
        EXPECT_EQ(WexTesting::endedChildStatus(*process, 20s), 0) << "round " << round;
        load.request_stop();
        load.join();
        client_.reset();
    }
}

} // namespace
} // namespace ScreenPreview
