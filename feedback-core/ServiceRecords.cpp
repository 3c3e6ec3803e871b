// The coding of the records exchanged with the feedback service.

#include "feedback-core/AttachmentUploadResponse.hpp"
#include "feedback-core/BetaSlackInfo.hpp"
#include "feedback-core/FeedbackReportRequest.hpp"
#include "feedback-core/FeedbackSubmissionResponse.hpp"
#include "feedback-core/UpdateCheckResponse.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using namespace TellkitCore;

// The tables stand ahead of the encode, decode and hash bodies below because a specialization must
// be declared before the first use that would instantiate it. No blank() is given here: each
// member of this record has a default value.
template <>
struct WexFoundation::Coding::RecordFields<UpdateCheckResponse> {
    using R = UpdateCheckResponse;
    // The key strings are the contract with the service, so a member can be renamed freely but its
    // string cannot.
    static constexpr auto table = fields(field("beta", &R::beta), field("latestBuild", &R::latestBuild),
                                         field("updateAvailable", &R::updateAvailable), field("message", &R::message));
};

template <>
struct WexFoundation::Coding::RecordFields<BetaSlackInfo> {
    using R = BetaSlackInfo;
    static constexpr auto table = fields(field("enabled", &R::enabled), field("url", &R::url),
                                         field("title", &R::title), field("message", &R::message));
    // Supplies an empty record through the four-argument constructor. Its URL has an empty text,
    // which URL::decode would reject as not absolute, so this URL is only a starting value and
    // never one read from input.
    static BetaSlackInfo blank() { return BetaSlackInfo(false, URL{}, {}, {}); }
};

// Message and Attachment are records of their own, nested in the request's lists, so each has a
// table besides the request's.
template <>
struct WexFoundation::Coding::RecordFields<FeedbackReportRequest::Message> {
    using R = FeedbackReportRequest::Message;
    // A message is sent as an object with a single "body" key, not as a bare string.
    static constexpr auto table = fields(field("body", &R::body));
};

template <>
struct WexFoundation::Coding::RecordFields<FeedbackReportRequest::Attachment> {
    using R = FeedbackReportRequest::Attachment;
    static constexpr auto table = fields(field("id", &R::id), field("name", &R::name));
};

template <>
struct WexFoundation::Coding::RecordFields<FeedbackReportRequest> {
    using R = FeedbackReportRequest;
    // Reason and frequency travel as the ids make() takes from the draft, not as whole objects. A
    // new member needs an entry here as well as a value in make().
    static constexpr auto table =
        fields(field("localId", &R::localId), field("reasonId", &R::reasonId), field("frequencyId", &R::frequencyId),
               field("subject", &R::subject), field("messages", &R::messages), field("name", &R::name),
               field("email", &R::email), field("attachments", &R::attachments));
};

template <>
struct WexFoundation::Coding::RecordFields<AttachmentUploadResponse> {
    using R = AttachmentUploadResponse;
    // Carries two ids under separate keys, localId and attachmentId; swapping the members would
    // still look plausible but mix them up.
    static constexpr auto table =
        fields(field("localId", &R::localId), field("attachmentId", &R::attachmentId), field("name", &R::name));
};

template <>
struct WexFoundation::Coding::RecordFields<FeedbackSubmissionResponse> {
    using R = FeedbackSubmissionResponse;
    static constexpr auto table = fields(field("id", &R::id));
};

namespace TellkitCore {

namespace Coding = WexFoundation::Coding;

// This pair and the ones below hold no logic of their own: the table decides keys and order, so a
// change of format belongs there.
void UpdateCheckResponse::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
UpdateCheckResponse UpdateCheckResponse::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<UpdateCheckResponse>(decoder);
}

void BetaSlackInfo::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
BetaSlackInfo BetaSlackInfo::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<BetaSlackInfo>(decoder); }

void FeedbackReportRequest::Message::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
void FeedbackReportRequest::Attachment::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
void FeedbackReportRequest::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
FeedbackReportRequest::Message FeedbackReportRequest::Message::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<Message>(decoder);
}
FeedbackReportRequest::Attachment FeedbackReportRequest::Attachment::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<Attachment>(decoder);
}
FeedbackReportRequest FeedbackReportRequest::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<FeedbackReportRequest>(decoder);
}

// Builds the request from a draft without changing it. The attachments come from the caller,
// already in request form, and are taken by value so that they can be moved in.
FeedbackReportRequest FeedbackReportRequest::make(const Feedback& draft, std::vector<Attachment> attachments) {
    // Designated initializers must keep the declaration order of the struct. The subject text is
    // replaced only when the draft has none at all; a subject that is present but empty is sent as
    // it is.
    FeedbackReportRequest request{.localId = draft.localId(),
                                  .reasonId = draft.reason.id,
                                  .frequencyId = draft.reproductionFrequency.id,
                                  .subject = draft.subject.value_or("(No Subject)"),
                                  .messages = {},
                                  .name = std::nullopt,
                                  .email = std::nullopt,
                                  .attachments = std::move(attachments)};
    // Messages keep the draft's order, and only their body is copied.
    for (const auto& message : draft.messages) request.messages.push_back({message.body});
    // Without contact information, name and email stay absent as set above, so the report goes out
    // without them.
    if (draft.contactInformation) {
        request.name = draft.contactInformation->name;
        request.email = draft.contactInformation->email;
    }
    return request;
}

void AttachmentUploadResponse::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
AttachmentUploadResponse AttachmentUploadResponse::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<AttachmentUploadResponse>(decoder);
}

void FeedbackSubmissionResponse::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
FeedbackSubmissionResponse FeedbackSubmissionResponse::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<FeedbackSubmissionResponse>(decoder);
}

} // namespace TellkitCore

// The hashes stand outside the namespace because they specialize std::hash; the using-directive at
// the top lets them name the records directly. Each works on the same fields as the coding, so a
// member left out of a table would also be missing from the hash.
std::size_t std::hash<UpdateCheckResponse>::operator()(const UpdateCheckResponse& response) const noexcept {
    return WexFoundation::Coding::hashFields(response);
}
std::size_t std::hash<BetaSlackInfo>::operator()(const BetaSlackInfo& info) const noexcept {
    return WexFoundation::Coding::hashFields(info);
}
std::size_t std::hash<FeedbackReportRequest::Message>::operator()(const FeedbackReportRequest::Message& message) const noexcept {
    return WexFoundation::Coding::hashFields(message);
}
std::size_t std::hash<FeedbackReportRequest::Attachment>::operator()(
    const FeedbackReportRequest::Attachment& attachment) const noexcept {
    return WexFoundation::Coding::hashFields(attachment);
}
// Two requests that differ only in the order of their messages are different values, since the
// lists are part of the record.
std::size_t std::hash<FeedbackReportRequest>::operator()(const FeedbackReportRequest& request) const noexcept {
    return WexFoundation::Coding::hashFields(request);
}
