// The wallpaper server and its springboard client.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

class WallpaperServer : public ServerFixture {
protected:
    const WexBase::Data png_{0x89, 'P', 'N', 'G', 1, 2, 3};

    IMDValue::Dictionary lastImageRequest() const {
        IMDValue::Dictionary last;
        for (const auto& request : usbmuxd_->requests(kPhoneUDID)) {
            if (IMDEntry(request, "Name") == IMDValue("getWallpaperPreviewImage")) {
                last = request;
            }
        }
        return last;
    }
};

TEST_F(WallpaperServer, AnswersOrientationAndImageForTheNamedWallpaper) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.wallpaperPNG = png_;
    phone.interfaceOrientation = 3;
    usbmuxd_->addDevice(phone);

    const auto home = run(kWexIMDRunnerWallpaper, {kPhoneUDID, "1", "1", "120.50"});
    EXPECT_EQ(home.process.exitStatus, 0);
    EXPECT_EQ(home.response(), IMDValue(IMDValue::Dictionary{{"Orientation", IMDValue(3)}, {"Image", IMDValue(png_)}}));
    EXPECT_EQ(IMDValueFind(*home.reply, "deviceID"), nullptr);
    auto request = lastImageRequest();
    EXPECT_EQ(IMDEntry(request, "wallpaperName"), IMDValue("homescreen"));
    EXPECT_EQ(IMDEntry(request, "widthPixels"), IMDValue(120.5));

    const auto lock = run(kWexIMDRunnerWallpaper, {kPhoneUDID, "1", "0", "0.00"});
    EXPECT_EQ(lock.process.exitStatus, 0);
    request = lastImageRequest();
    EXPECT_EQ(IMDEntry(request, "wallpaperName"), IMDValue("lockscreen"));
    EXPECT_FALSE(request.contains("widthPixels"));
}

TEST_F(WallpaperServer, FailuresAndBadArguments) {
    auto phone = FakeDevice::iPhone(kPhoneUDID); // answers without image data
    usbmuxd_->addDevice(phone);

    const auto noData = run(kWexIMDRunnerWallpaper, {kPhoneUDID, "1", "0", "0"});
    EXPECT_EQ(noData.process.exitStatus, 0);
    EXPECT_EQ(noData.error()->code, -1);
    EXPECT_EQ(noData.error()->failureReason(), "Service returned no wallpaper data.");

    const auto badName = run(kWexIMDRunnerWallpaper, {kPhoneUDID, "1", "2", "0"});
    EXPECT_NE(badName.process.exitStatus, 0);
    EXPECT_TRUE(badName.process.standardOutput.empty());
    EXPECT_EQ(badName.process.standardError, "Invalid wallpaper name index specified in arguments!\n");

    auto unpaired = FakeDevice::iPhone("00008030-0000000000UNPAIRED");
    unpaired.hasPairRecord = false;
    usbmuxd_->addDevice(unpaired);
    const auto refused = run(kWexIMDRunnerWallpaper, {unpaired.udid, "1", "0", "0"});
    EXPECT_EQ(refused.error()->code, -29);
    EXPECT_EQ(usbmuxd_->count(unpaired.udid, "Pair"), 0);
    EXPECT_EQ(usbmuxd_->count(unpaired.udid, "StartService"), 0);
}

} // namespace
} // namespace WexIMD::Testing
