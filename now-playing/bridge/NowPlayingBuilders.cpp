/*
 * Turns the media-remote layer's handles into the bridge's payload values and decides whether two
 * info dictionaries describe the same item. Each builder reads its handle through the layer's
 * static getters and returns a value of its own. For the local origin the host's own details take
 * the place of what the device handle says. Nothing here keeps state, so the functions can be
 * called in any order.
 */
#include "now-playing/bridge/NowPlayingBuilders.hpp"

#include "platform/mediaremote/MediaRemote.hpp"
#include "platform/mediaremote/MediaRemoteNames.hpp"

#include "WexFoundation/Host/ProcessInfo.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace WexNowPlaying {

namespace mr = platform::mediaremote;
using MR = mr::MediaRemote;
using WexBase::Value;

std::optional<NowPlayingProcessData> processDataWithClient(const mr::MRNowPlayingClientRef& client) {
    if (!client) return std::nullopt;
    auto bundle = MR::MRNowPlayingClientGetBundleIdentifier(client);
    auto name = MR::MRNowPlayingClientGetDisplayName(client);
    if (!bundle || !name) return std::nullopt;
    const auto tint = MR::MRNowPlayingClientGetTintColor(client);
    std::optional<WexFoundation::Color> color;
    // One negative or NaN component leaves the colour unset: {0.2, 0.4, 0.6, 1} gives a colour,
    // {-1, -1, -1, -1} gives none. The process data is still built either way.
    if (std::all_of(tint.begin(), tint.end(), [](float c) { return !std::isnan(c) && c >= 0; }))
        color = WexFoundation::Color::displayP3(tint[0], tint[1], tint[2], tint[3]);
    return NowPlayingProcessData(MR::MRNowPlayingClientGetProcessIdentifier(client), std::move(*bundle),
                                 MR::MRNowPlayingClientGetParentAppBundleIdentifier(client), std::move(*name),
                                 MR::MRNowPlayingClientGetNowPlayingVisibility(client), color);
}

std::optional<NowPlayingDeviceData> deviceDataWithPairedDevice(const mr::MRPairedDeviceRef& device,
                                                               bool isLocalOrigin) {
    if (!device) return std::nullopt;
    auto name = MR::MRPairedDeviceCopyName(device);
    auto localizedModel = MR::MRPairedDeviceCopyLocalizedModelName(device);
    std::optional<std::string> model;
    if (isLocalOrigin) {
        // The name read from the device stays when the host cannot give one.
        if (auto computer = WexFoundation::ProcessInfo::computerName()) name = std::move(*computer);
        model = WexFoundation::ProcessInfo::machineProductType();
        // Without a marketing name the model stands in, so the payload stays whole.
        localizedModel = WexFoundation::ProcessInfo::machineProductMarketingName().value_or(*model);
    } else {
        const auto value = MR::MRPairedDeviceCopyValue(device, mr::kMRPairedDeviceModelIDKey);
        // A number under the key is present but no text, so the localized model is used. A null
        // value leaves the model unset, and it goes out as an empty text below.
        if (const auto* text = value.stringValue()) model = *text;
        else if (!value.isNull()) model = localizedModel;
    }
    return NowPlayingDeviceData(MR::MRPairedDeviceCopyIdentifier(device), MR::MRPairedDeviceCopyGroupUID(device),
                                MR::MRPairedDeviceCopyTightSyncUID(device), std::move(name),
                                MR::MRPairedDeviceCopyGroupName(device), MR::MRPairedDeviceGetDeviceClass(device),
                                model.value_or(""), localizedModel.value_or(""));
}

std::string describeProcess(const std::optional<NowPlayingProcessData>& process) {
    return process ? process->description() : "<none>";
}

NowPlayingCommandData commandDataWithCommandInfo(const mr::MRCommandInfoRef& info) {
    return NowPlayingCommandData(MR::MRMediaRemoteCommandInfoGetCommand(info),
                                 MR::MRMediaRemoteCommandInfoGetEnabled(info), std::nullopt);
}

namespace {

// Tries the value as an integer, then as a real, then as text, and gives none when no form fits.
std::optional<std::int64_t> uniqueIdentifier(const Value::Dictionary& info) {
    const auto* value = info.find(mr::kMRMediaRemoteNowPlayingInfoUniqueIdentifier);
    if (!value) return std::nullopt;
    if (const auto number = value->integerValue()) return number;
    // The bound lies just under 2^63 (about 9.22e18), so the cast cannot overflow. It cuts towards
    // zero: 41.9 gives 41.
    if (const auto real = value->doubleValue(); real && std::isfinite(*real) && std::fabs(*real) < 9.2e18) return static_cast<std::int64_t>(*real);
    if (const auto* text = value->stringValue()) {
        std::int64_t result = 0;
        const auto* begin = text->data();
        const auto* end = begin + text->size();
        while (begin != end && *begin == ' ') ++begin;
        // std::from_chars takes neither leading spaces nor a plus sign, so both are skipped by
        // hand: "  +42" gives 42.
        if (begin != end && *begin == '+') ++begin;
        const auto [stop, error] = std::from_chars(begin, end, result);
        // Parsing stops at the first character that is no digit, so "42abc" gives 42. Text without
        // leading digits, or a number too large for 64 bits, gives none.
        if (error == std::errc() && stop != begin) return result;
    }
    return std::nullopt;
}

} // namespace

bool isSameNowPlayingInfoItemAsDictionary(const Value::Dictionary& info,
                                          const std::optional<Value::Dictionary>& other) {
    if (!other) return false;
    const auto mine = uniqueIdentifier(info);
    const auto theirs = uniqueIdentifier(*other);
    // Two items that both lack an identifier do not count as the same.
    return mine && theirs && *mine == *theirs;
}

} // namespace WexNowPlaying
