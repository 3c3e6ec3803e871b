/*
 * Converts a peer to the TXT keys of its discovery announcement and back. Both directions clean
 * the name, and reading ends in the same checkedPeer() that messages use, so a discovered peer
 * meets the same rules as one received over a connection. Any fault in an announcement gives none
 * rather than an exception.
 */
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"

#include "WexUI/HostSwap/HostSwapPairingMessage.hpp"

#include <charconv>

namespace WexUI {

namespace {

// The whole text must be a number: "12" gives 12, while "", "12x" and a value beyond 64 bits give
// none. The plus sign is skipped by hand because from_chars does not accept one.
std::optional<std::int64_t> decimal(const std::string& text) {
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const char* end = text.data() + text.size();
    std::int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (begin == end || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The pointer refers into the record, so it is valid only while that entry exists.
const std::string* entry(const platform::mdns::TxtRecord& txt, const char* key) {
    const auto found = txt.find(key);
    return found == txt.end() ? nullptr : &found->second;
}

} // namespace

platform::mdns::TxtRecord hostSwapPairingTxtRecord(const WexCore::HostSwapPairingPeer& peer) {
    platform::mdns::TxtRecord txt{{"v", "1"},
                                  {"b", std::to_string(peer.buildNumber)},
                                  {"i", peer.id},
                                  {"n", cleanedPeerName(peer.name)},
                                  {"m", peer.model}};
    if (peer.colorCode) {
        // The number is written in its shortest form and the text as it stands: "+03" gives "c" =
        // "3" and "cs" = "+03".
        if (const auto number = decimal(*peer.colorCode)) txt["c"] = std::to_string(*number);
        txt["cs"] = *peer.colorCode;
    }
    return txt;
}

void markAsHostSwapChannelAnnouncement(platform::mdns::TxtRecord& txt) { txt["r"] = "channel"; }

bool isHostSwapChannelAnnouncement(const platform::mdns::TxtRecord& txt) {
    const auto* role = entry(txt, "r");
    return role && *role == "channel";
}

std::optional<WexCore::HostSwapPairingPeer> hostSwapPairingPeerFromTxt(const platform::mdns::TxtRecord& txt) {
    const auto* version = entry(txt, "v");
    const auto* build = entry(txt, "b");
    const auto* id = entry(txt, "i");
    const auto* name = entry(txt, "n");
    const auto* model = entry(txt, "m");
    if (!version || *version != "1" || !build || !id || !name || !model) return std::nullopt;
    const auto buildNumber = decimal(*build);
    if (!buildNumber) return std::nullopt;
    WexCore::HostSwapPairingPeer peer{*buildNumber, *id, *name, *model, std::nullopt};
    if (const auto* text = entry(txt, "cs")) peer.colorCode = *text;
    else if (const auto* number = entry(txt, "c"); number && decimal(*number)) peer.colorCode = std::to_string(*decimal(*number));
    try {
        return checkedPeer(std::move(peer));
    } catch (const HostSwapPairingWireError&) {
        return std::nullopt;
    }
}

} // namespace WexUI
