/*
 * Binds the JSON keys of the configuration records to their members and routes encoding, decoding
 * and hashing through those bindings. Each record has a table of key and member pointer; its
 * encode() and decode() hand the work to the generic field functions, so no record has parsing
 * code of its own. Config holds lists of the other two records, whose tables come first.
 */
#include "feedback-core/Config.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using TellkitCore::Config;
using TellkitCore::KnownIssue;
using TellkitCore::OSBuild;

// The specialisation has to stand before the functions below that use it: the language does not
// allow a template to be specialised after its first implicit instantiation.
template <>
struct WexFoundation::Coding::RecordFields<KnownIssue> {
    using R = KnownIssue;
    static constexpr auto table = fields(field("id", &R::id), field("message", &R::message));
};

template <>
struct WexFoundation::Coding::RecordFields<OSBuild> {
    using R = OSBuild;
    static constexpr auto table = fields(field("id", &R::id), field("name", &R::name), field("message", &R::message));
};

template <>
struct WexFoundation::Coding::RecordFields<Config> {
    using R = Config;
    // A member added to Config but left out here would still be compared by the defaulted ==, yet
    // never be written or read.
    static constexpr auto table =
        fields(field("minVersion", &R::minVersion), field("minBuildNumber", &R::minBuildNumber),
               field("minBuildNumberBeta", &R::minBuildNumberBeta), field("minMessageLength", &R::minMessageLength),
               field("maxMessageLength", &R::maxMessageLength), field("maxAttachmentSize", &R::maxAttachmentSize),
               field("reasons", &R::reasons), field("frequencies", &R::frequencies),
               field("blockedOSBuilds", &R::blockedOSBuilds), field("knownIssues", &R::knownIssues));
};

namespace TellkitCore {

namespace Coding = WexFoundation::Coding;

void KnownIssue::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
KnownIssue KnownIssue::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<KnownIssue>(decoder); }

void OSBuild::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
OSBuild OSBuild::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<OSBuild>(decoder); }

void Config::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Config Config::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Config>(decoder); }

} // namespace TellkitCore

std::size_t std::hash<KnownIssue>::operator()(const KnownIssue& issue) const noexcept {
    return WexFoundation::Coding::hashFields(issue);
}
std::size_t std::hash<OSBuild>::operator()(const OSBuild& build) const noexcept {
    return WexFoundation::Coding::hashFields(build);
}
// Must stay in step with ==: equal configurations have to give equal hashes.
std::size_t std::hash<Config>::operator()(const Config& config) const noexcept {
    return WexFoundation::Coding::hashFields(config);
}
