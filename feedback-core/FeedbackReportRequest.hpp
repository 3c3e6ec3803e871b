#pragma once

// A finished report as it is posted ("reports"); written, never read.
// Keys in this order: "localId", "reasonId", "frequencyId", "subject",
// "messages", "name"?, "email"?, "attachments" (? left out while absent;
// an empty attachment list is still written). Only the client writes it;
// reading it back serves tests and tools.

#include "feedback-core/Feedback.hpp"

#include "WexBase/UUID.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

struct FeedbackReportRequest {
    struct Message {
        std::string body;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Message decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const Message&, const Message&) = default;
    };

    // An uploaded attachment: the service's `attachmentId` and `name` from
    // its upload answer.
    struct Attachment {
        std::string id;
        std::string name;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Attachment decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };

    // The draft's identifiers and texts: "(No Subject)" when it has no
    // subject, message bodies only, the contact's name and e-mail address.
    static FeedbackReportRequest make(const Feedback& draft, std::vector<Attachment> attachments);

    WexBase::UUID localId;
    std::int64_t reasonId = 0;
    std::int64_t frequencyId = 0;
    std::string subject;
    std::vector<Message> messages;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::vector<Attachment> attachments;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static FeedbackReportRequest decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const FeedbackReportRequest&, const FeedbackReportRequest&) = default;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::FeedbackReportRequest::Message> {
    std::size_t operator()(const TellkitCore::FeedbackReportRequest::Message& message) const noexcept;
};
template <>
struct std::hash<TellkitCore::FeedbackReportRequest::Attachment> {
    std::size_t operator()(const TellkitCore::FeedbackReportRequest::Attachment& attachment) const noexcept;
};
template <>
struct std::hash<TellkitCore::FeedbackReportRequest> {
    std::size_t operator()(const TellkitCore::FeedbackReportRequest& request) const noexcept;
};
