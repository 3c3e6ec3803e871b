#pragma once

// The service's answer to a posted report: the stored report's "id".

#include "WexFoundation/Coding/Forward.hpp"

#include <string>

namespace TellkitCore {

struct FeedbackSubmissionResponse {
    std::string id;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static FeedbackSubmissionResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const FeedbackSubmissionResponse&, const FeedbackSubmissionResponse&) = default;
};

} // namespace TellkitCore
