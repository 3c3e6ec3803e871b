#include "mobile-device-client/Device/MobileDeviceStub.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexIMDClient::MobileDeviceStub> {
    using R = WexIMDClient::MobileDeviceStub;
    static constexpr auto table = fields(field("id", &R::id), field("connectionType", &R::connectionType));
};

namespace WexIMDClient {

namespace Coding = WexFoundation::Coding;

std::vector<MobileDeviceStub> MobileDeviceStub::stubs(const ReplyDictionary& deviceList) {
    std::vector<MobileDeviceStub> stubs;
    for (const auto& item : read<std::vector<ReplyDictionary>>(deviceList, WexIMD::kIMDDevicesKey)) {
        auto udid = read<std::string>(item, WexIMD::kIMDDeviceListItemUDID);
        const auto code = read<std::uint64_t>(item, WexIMD::kIMDDeviceListItemConnection);
        stubs.push_back({std::move(udid), connectionTypeFromIMDCode(code)});
    }
    return stubs;
}

void MobileDeviceStub::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

MobileDeviceStub MobileDeviceStub::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<MobileDeviceStub>(decoder);
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::MobileDeviceStub>::operator()(const WexIMDClient::MobileDeviceStub& stub) const noexcept {
    return WexFoundation::Coding::hashFields(stub);
}
