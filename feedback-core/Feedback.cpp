/*
 * Gives the feedback records their keyed coding, their hashes and their placeholder values. Each
 * record has a table that pairs key names with members; encode(), decode() and the std::hash
 * specializations hold no field lists of their own and work from that table. A new draft starts
 * from the shared placeholders, while decoding starts from a blank record, so a draft's values do
 * not slip into decoded input.
 */
#include "feedback-core/Feedback.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using TellkitCore::Feedback;

template <>
struct WexFoundation::Coding::RecordFields<Feedback::Reason> {
    using R = Feedback::Reason;
    // The strings are the keys of the coded form, so changing one breaks the reading of records
    // already written. A new member needs an entry here, or it is neither coded nor hashed
    // although the defaulted == compares it.
    static constexpr auto table =
        fields(field("id", &R::id), field("title", &R::title), field("systemProfile", &R::systemProfile),
               field("appLogs", &R::appLogs), field("crashLogs", &R::crashLogs),
               field("requiresFrequency", &R::requiresFrequency));
};

template <>
struct WexFoundation::Coding::RecordFields<Feedback::ReproductionFrequency> {
    using R = Feedback::ReproductionFrequency;
    static constexpr auto table = fields(field("id", &R::id), field("title", &R::title));
};

template <>
struct WexFoundation::Coding::RecordFields<Feedback::Message> {
    using R = Feedback::Message;
    static constexpr auto table = fields(field("date", &R::date), field("sender", &R::sender),
                                         field("body", &R::body), field("attachments", &R::attachments));
};

template <>
struct WexFoundation::Coding::RecordFields<Feedback::ContactInformation> {
    using R = Feedback::ContactInformation;
    static constexpr auto table = fields(field("name", &R::name), field("email", &R::email));
};

template <>
struct WexFoundation::Coding::RecordFields<Feedback> {
    using R = Feedback;
    // localId_ is private; Feedback names this specialization as a friend so that the table can
    // point to it.
    static constexpr auto table =
        fields(field("localId", &R::localId_), field("remoteId", &R::remoteId), field("creationDate", &R::creationDate),
               field("reason", &R::reason), field("reproductionFrequency", &R::reproductionFrequency),
               field("subject", &R::subject), field("messages", &R::messages),
               field("contactInformation", &R::contactInformation));
    // The record that decoding fills in. The public constructor would bring in the "Select"
    // placeholders and the current time.
    static Feedback blank() { return Feedback(Feedback::Blank{}); }
};

namespace TellkitCore {

namespace Coding = WexFoundation::Coding;

const Feedback::Reason& Feedback::Reason::empty() {
    // One shared instance, built on first use. Drafts copy it, so editing a draft's reason leaves
    // the placeholder unchanged.
    static const Reason placeholder{.id = -1,
                                    .title = "Select",
                                    .systemProfile = Requirement::notRequired,
                                    .appLogs = Requirement::notRequired,
                                    .crashLogs = Requirement::notRequired,
                                    .requiresFrequency = false};
    return placeholder;
}

const Feedback::ReproductionFrequency& Feedback::ReproductionFrequency::empty() {
    static const ReproductionFrequency placeholder{.id = -1, .title = "Select"};
    return placeholder;
}

// localId_ is not listed because its own default construction supplies the random id.
Feedback::Feedback()
    : creationDate(WexBase::Date::now()), reason(Reason::empty()), reproductionFrequency(ReproductionFrequency::empty()) {}

// Members keep their plain defaults: reason has id 0 and an empty title here, against -1 and
// "Select" in a new draft.
Feedback::Feedback(Blank) {}

void Feedback::Reason::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Feedback::Reason Feedback::Reason::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Reason>(decoder); }

void Feedback::ReproductionFrequency::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
Feedback::ReproductionFrequency Feedback::ReproductionFrequency::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<ReproductionFrequency>(decoder);
}

void Feedback::Message::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Feedback::Message Feedback::Message::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<Message>(decoder);
}

void Feedback::ContactInformation::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Feedback::ContactInformation Feedback::ContactInformation::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<ContactInformation>(decoder);
}

void Feedback::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Feedback Feedback::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Feedback>(decoder); }

} // namespace TellkitCore

// The tables cover each member that == compares and no others, so equal records hash alike, as
// unordered containers need.
std::size_t std::hash<Feedback::Reason>::operator()(const Feedback::Reason& reason) const noexcept {
    return WexFoundation::Coding::hashFields(reason);
}
std::size_t std::hash<Feedback::ReproductionFrequency>::operator()(
    const Feedback::ReproductionFrequency& frequency) const noexcept {
    return WexFoundation::Coding::hashFields(frequency);
}
std::size_t std::hash<Feedback::Message>::operator()(const Feedback::Message& message) const noexcept {
    return WexFoundation::Coding::hashFields(message);
}
std::size_t std::hash<Feedback::ContactInformation>::operator()(const Feedback::ContactInformation& contact) const noexcept {
    return WexFoundation::Coding::hashFields(contact);
}
std::size_t std::hash<Feedback>::operator()(const Feedback& feedback) const noexcept {
    return WexFoundation::Coding::hashFields(feedback);
}
