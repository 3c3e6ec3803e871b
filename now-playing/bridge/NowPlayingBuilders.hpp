#pragma once

// The payloads the bridge builds from the media-remote layer's handles, and
// the sameness of two info dictionaries' items.

#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingDeviceData.hpp"
#include "now-playing/model/NowPlayingProcessData.hpp"

#include "platform/mediaremote/Handles.hpp"

#include "WexBase/Value.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace WexNowPlaying {

// None without a client, a bundle identifier or a display name. The tint is
// a Display P3 colour when all four components are 0 or above.
std::optional<NowPlayingProcessData> processDataWithClient(const platform::mediaremote::MRNowPlayingClientRef& client);

// None without a device. This computer's origin takes its name, model and
// marketing name from the host; a remote one its localized model from the
// device and its model from "modelID" (the localized model when that is no
// text, none when it is missing).
std::optional<NowPlayingDeviceData> deviceDataWithPairedDevice(const platform::mediaremote::MRPairedDeviceRef& device,
                                                               bool isLocalOrigin);

// A client's bundle identifier and process id, "<none>" without one (for log lines).
std::string describeClient(const platform::mediaremote::MRNowPlayingClientRef& client);

// The process's description, "<none>" without one (for log lines).
std::string describeProcess(const std::optional<NowPlayingProcessData>& process);

// The command and its enabled flag; no options.
NowPlayingCommandData commandDataWithCommandInfo(const platform::mediaremote::MRCommandInfoRef& info);

// True when both dictionaries' unique identifiers give an integer (a number,
// or a text read as one) and the two are equal.
bool isSameNowPlayingInfoItemAsDictionary(const WexBase::Value::Dictionary& info,
                                          const std::optional<WexBase::Value::Dictionary>& other);

// A notification's value under `key` when it is a T; null otherwise.
template <class T>
const T* userInfoValue(const platform::mediaremote::UserInfo& info, std::string_view key) {
    const auto found = info.find(key);
    return found == info.end() ? nullptr : std::get_if<T>(&found->second);
}

} // namespace WexNowPlaying
