#include "WexFoundation/Version/AppVersionInfoPayload.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

using WexBase::JSONWriteOptions;
using WexBase::ValueFormatError;
using WexBase::ValueJSON;

namespace WexFoundation {

const AppVersionInfoPayload& AppVersionInfoPayload::current() {
    static const AppVersionInfoPayload payload{
        .appVersion = LodoFoundation::SoftwareVersion::currentApp(),
        .appBuild = appBuildNumber(),
        .osVersion = LodoFoundation::SoftwareVersion::currentOS(),
        .osBuild = ProcessInfo::operatingSystemBuildCode().value_or("*"),
        .model = ProcessInfo::deviceModel(),
    };
    return payload;
}

Value AppVersionInfoPayload::encoded() const {
    Value::Dictionary keyed{
        {"appVersion", appVersion.description()},
        {"appBuild", appBuild},
        {"osVersion", osVersion.description()},
        {"osBuild", osBuild},
    };
    if (model) keyed.set("model", *model);
    return keyed;
}

std::string AppVersionInfoPayload::base64Encoded() const {
    try {
        // The JSON that the platform's default encoder writes.
        return WexFoundation::base64Encoded(dataFromString(ValueJSON::write(encoded(), JSONWriteOptions::foundationEncoder())));
    } catch (const ValueFormatError&) {
        return {};
    }
}

} // namespace WexFoundation
