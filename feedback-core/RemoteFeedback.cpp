/*
 * Binds the fields of a submitted report and its attachments to their keys, and routes coding and
 * hashing through those tables. A field added to either class needs a table entry here, or its
 * value is not carried by the coding.
 */
#include "feedback-core/RemoteFeedback.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using TellkitCore::RemoteFeedback;

// Attachment needs its own table because it is coded as a keyed record inside the report's list.
template <>
struct WexFoundation::Coding::RecordFields<RemoteFeedback::Attachment> {
    using R = RemoteFeedback::Attachment;
    static constexpr auto table = fields(field("id", &R::id), field("name", &R::name));
};

// Declaration order: message sits between email and attachments.
template <>
struct WexFoundation::Coding::RecordFields<RemoteFeedback> {
    using R = RemoteFeedback;
    // The table fixes the order, not the class, where message and releaseTrain are declared ahead
    // of the private members. Most entries point at private members, which the friend declaration
    // allows.
    static constexpr auto table =
        fields(field("id", &R::id_), field("localId", &R::localId_), field("reason", &R::reason_),
               field("frequency", &R::frequency_), field("subject", &R::subject_), field("name", &R::name_),
               field("email", &R::email_), field("message", &R::message), field("attachments", &R::attachments_),
               field("releaseTrain", &R::releaseTrain));
    // The default constructor is private, so an empty report can be made only by the class and its
    // friends; this struct is one.
    static RemoteFeedback blank() { return RemoteFeedback(); }
};

namespace TellkitCore {

namespace Coding = WexFoundation::Coding;

void RemoteFeedback::Attachment::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
RemoteFeedback::Attachment RemoteFeedback::Attachment::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<Attachment>(decoder);
}

void RemoteFeedback::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
RemoteFeedback RemoteFeedback::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<RemoteFeedback>(decoder); }

} // namespace TellkitCore

// Equality compares both id and name, and the table lists both, so equal attachments give equal
// hashes.
std::size_t std::hash<RemoteFeedback::Attachment>::operator()(const RemoteFeedback::Attachment& attachment) const noexcept {
    return WexFoundation::Coding::hashFields(attachment);
}
// The same rule holds for the report: a hash must not depend on anything that equality ignores.
std::size_t std::hash<RemoteFeedback>::operator()(const RemoteFeedback& feedback) const noexcept {
    return WexFoundation::Coding::hashFields(feedback);
}
