#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "WexFoundation/Version/AppVersionInfoPayload.hpp"

#include <gtest/gtest.h>

using WexBase::ValueJSON;

namespace {

using namespace WexFoundation;
using LodoFoundation::SoftwareVersion;

Value decodedHeader(const std::string& header) {
    const auto bytes = base64Decoded(header);
    EXPECT_TRUE(bytes);
    return ValueJSON::read(bytes.value_or(Data{}));
}

TEST(AppVersionInfoPayload, HeaderIsBase64OfTheKeyedJson) {
    AppVersionInfoPayload payload{SoftwareVersion{2, 7, 1}, 1234, SoftwareVersion{14, 5, 0}, "23F79", "Mac14,2"};
    const std::string header = payload.base64Encoded();
    EXPECT_EQ(header.find('\n'), std::string::npos);
    const Value json = decodedHeader(header);
    EXPECT_EQ(json, payload.encoded());
    ASSERT_TRUE(json.dictionaryValue());
    EXPECT_EQ(json.dictionaryValue()->keys(),
              (std::vector<std::string>{"appVersion", "appBuild", "osVersion", "osBuild", "model"}));
    EXPECT_EQ(*json["appVersion"].stringValue(), "2.7.1");
    EXPECT_EQ(json["appBuild"].integerValue(), 1234);
    EXPECT_EQ(*json["osVersion"].stringValue(), "14.5.0");
    EXPECT_EQ(*json["osBuild"].stringValue(), "23F79");
    EXPECT_EQ(*json["model"].stringValue(), "Mac14,2");

    payload.model.reset();
    EXPECT_FALSE(decodedHeader(payload.base64Encoded()).dictionaryValue()->contains("model"));
}

TEST(AppVersionInfoPayload, CurrentDescribesThisBuildAndSystem) {
    const auto& payload = AppVersionInfoPayload::current();
    EXPECT_EQ(payload.appVersion, SoftwareVersion::currentApp());
    EXPECT_EQ(payload.appBuild, appBuildNumber());
    EXPECT_EQ(payload.osVersion, SoftwareVersion::currentOS());
    EXPECT_EQ(payload.osBuild, ProcessInfo::operatingSystemBuildCode().value_or("*"));
    EXPECT_EQ(payload.model, ProcessInfo::deviceModel());
}

} // namespace
