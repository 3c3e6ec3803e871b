#pragma once

// The payloads the bridge builds from the media-remote layer's handles, and
// the sameness of two info dictionaries' items.

#include "now-playing/model/NowPlayingCommandData.hpp"
#include "now-playing/model/NowPlayingDeviceData.hpp"
#include "now-playing/model/NowPlayingProcessData.hpp"

#include "platform/mediaremote/Handles.hpp"

#include "WexBase/Value.hpp"

#include <optional>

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

// The process's description, "<none>" without one (for log lines).
std::string describeProcess(const std::optional<NowPlayingProcessData>& process);

// The command and its enabled flag; no options.
NowPlayingCommandData commandDataWithCommandInfo(const platform::mediaremote::MRCommandInfoRef& info);

// True when both dictionaries' unique identifiers give an integer (a number,
// or a text read as one) and the two are equal.
bool isSameNowPlayingInfoItemAsDictionary(const WexBase::Value::Dictionary& info,
                                          const std::optional<WexBase::Value::Dictionary>& other);

} // namespace WexNowPlaying
