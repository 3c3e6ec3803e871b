#include "ServerFixture.hpp"

namespace WexIMD::Testing {

class Smoke : public ServerFixture {};

TEST_F(Smoke, Battery) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    auto r = run("imd_list");
    std::cerr << r.process.standardOutput << r.process.standardError << r.process.exitStatus << "\n";
    r = run("imd_battery", {kPhoneUDID});
    std::cerr << r.process.standardOutput << r.process.standardError << r.process.exitStatus << "\n";
    for (auto& q : usbmuxd_->requests(kPhoneUDID)) std::cerr << IMDValue(q).debugDescription() << "\n";
}

} // namespace WexIMD::Testing
