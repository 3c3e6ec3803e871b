#pragma once

// The feedback form's configuration as the feedback service returns it
// ("config"), with its known issues and blocked system builds. Every key is
// required; a bad reason, frequency, build or issue fails the whole record.
// Unknown keys are ignored.

#include "feedback-core/Feedback.hpp"

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TellkitCore {

// A known problem shown before the user writes; identified by `id`.
struct KnownIssue {
    std::string id;
    std::string message;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static KnownIssue decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const KnownIssue&, const KnownIssue&) = default;
};

// A system build on which the form refuses feedback; `id` is the build
// code, compared exactly.
struct OSBuild {
    std::string id;
    std::string name;
    std::string message;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static OSBuild decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const OSBuild&, const OSBuild&) = default;
};

struct Config {
    LodoFoundation::SoftwareVersion minVersion;
    std::int64_t minBuildNumber = 0;
    // Carried along; nothing consults it.
    std::int64_t minBuildNumberBeta = 0;
    // The first message must be longer than this, and not longer than the maximum.
    std::int64_t minMessageLength = 0;
    std::int64_t maxMessageLength = 0;
    // Largest user-added attachment, in bytes (this, not Feedback::maxAttachmentSize).
    std::int64_t maxAttachmentSize = 0;
    std::vector<Feedback::Reason> reasons;
    std::vector<Feedback::ReproductionFrequency> frequencies;
    std::vector<OSBuild> blockedOSBuilds;
    std::vector<KnownIssue> knownIssues;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static Config decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const Config&, const Config&) = default;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::KnownIssue> {
    std::size_t operator()(const TellkitCore::KnownIssue& issue) const noexcept;
};
template <>
struct std::hash<TellkitCore::OSBuild> {
    std::size_t operator()(const TellkitCore::OSBuild& build) const noexcept;
};
template <>
struct std::hash<TellkitCore::Config> {
    std::size_t operator()(const TellkitCore::Config& config) const noexcept;
};
