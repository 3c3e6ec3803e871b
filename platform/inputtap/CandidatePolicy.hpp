#pragma once

// Which input devices the tap may read. Reading input is keylogger-grade, so
// by default only nodes that carry a media key and no letter keys qualify
// (consumer-control, hotkey and video-bus nodes); a node with letters only
// when the user names it in media-keys.conf (its /dev/input/by-id name, one
// per line). A pure decision over the node's key capability bits.
//
//   if (CandidatePolicy::isCandidate(keyBits, CandidatePolicy::isNamed(byIdNames, conf))) open(node);

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::inputtap {

struct CandidatePolicy {
    // keyBits: EVIOCGBIT(EV_KEY) of the node, bit n for key code n.
    static bool carriesMediaKey(std::span<const std::uint8_t> keyBits);
    static bool carriesLetters(std::span<const std::uint8_t> keyBits);
    static bool isCandidate(std::span<const std::uint8_t> keyBits, bool namedByUser);

    // The node names listed in media-keys.conf: one per line, blank lines and
    // lines starting with '#' skipped, surrounding blanks trimmed; a name
    // with a '/' is refused (names are file names in /dev/input/by-id).
    static std::vector<std::string> namedNodes(std::string_view configText);
    // Whether any of the node's by-id names is listed.
    static bool isNamed(const std::vector<std::string>& byIdNames, const std::vector<std::string>& listed);
};

} // namespace platform::inputtap
