#pragma once

// One piece of user feedback as the feedback form edits it: the reason, how
// often the problem happens, a subject, the conversation and optional
// contact details.
//
// Keyed form, in declaration order: "localId", "remoteId"?, "creationDate",
// "reason", "reproductionFrequency", "subject"?, "messages",
// "contactInformation"? (? left out while absent). Decoding applies no
// defaults: the placeholders are a new draft's values, never stand-ins for
// missing input.
//
//   TellkitCore::Feedback draft;                 // new localId, now, both placeholders
//   draft.reason = config.reasons.front();
//   draft.messages.push_back({.date = WexBase::Date::now(), .body = "It stops."});

#include "feedback-core/URL.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

struct Feedback {
    // How much one kind of diagnostic is wanted for a reason. Only `required`
    // has an effect: `optional` acts as `notRequired`.
    enum class Requirement { optional, required, notRequired };

    struct Reason {
        std::int64_t id = 0;
        std::string title;
        Requirement systemProfile = Requirement::notRequired;
        Requirement appLogs = Requirement::notRequired;
        Requirement crashLogs = Requirement::notRequired;
        std::optional<bool> requiresFrequency{};

        // id -1, "Select", nothing required, requiresFrequency false (present).
        static const Reason& empty();

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Reason decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const Reason&, const Reason&) = default;
    };

    struct ReproductionFrequency {
        std::int64_t id = 0;
        std::string title;

        // id -1, "Select".
        static const ReproductionFrequency& empty();

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static ReproductionFrequency decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const ReproductionFrequency&, const ReproductionFrequency&) = default;
    };

    struct Message {
        // Coded as its integer.
        enum class Sender { user = 0, support = 1 };

        WexBase::Date date{};
        Sender sender = Sender::user;
        std::string body;
        std::vector<URL> attachments{};

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Message decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const Message&, const Message&) = default;
    };

    struct ContactInformation {
        std::string name;
        std::string email;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static ContactInformation decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const ContactInformation&, const ContactInformation&) = default;
    };

    // Published as the largest size of one attachment (9 MiB); the form
    // checks sizes against the service configuration's limit instead.
    static constexpr std::int64_t maxAttachmentSize = 9 * 1024 * 1024;

    // A new draft: a fresh random localId, created now, both placeholders,
    // no subject, no messages, no contact details, no remote id.
    Feedback();

    // Fixed when the draft is made.
    const WexBase::UUID& localId() const { return localId_; }
    const WexBase::UUID& id() const { return localId_; }

    std::optional<std::string> remoteId{};
    WexBase::Date creationDate{};
    Reason reason;
    ReproductionFrequency reproductionFrequency;
    std::optional<std::string> subject{};
    std::vector<Message> messages{};
    std::optional<ContactInformation> contactInformation{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static Feedback decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const Feedback&, const Feedback&) = default;

private:
    friend struct WexFoundation::Coding::RecordFields<Feedback>;
    struct Blank {};
    explicit Feedback(Blank);

    WexBase::UUID localId_;
};

} // namespace TellkitCore

template <>
struct WexFoundation::EnumTraits<TellkitCore::Feedback::Requirement> {
    using R = TellkitCore::Feedback::Requirement;
    static constexpr std::string_view typeName = "Requirement";
    static constexpr EnumCase<R, std::string_view> cases[] = {
        {R::optional, "optional", "optional"},
        {R::required, "required", "required"},
        {R::notRequired, "notRequired", "notRequired"},
    };
};

template <>
struct WexFoundation::EnumTraits<TellkitCore::Feedback::Message::Sender> {
    using S = TellkitCore::Feedback::Message::Sender;
    static constexpr std::string_view typeName = "Sender";
    static constexpr EnumCase<S> cases[] = {{S::user, 0, "user"}, {S::support, 1, "support"}};
};

template <>
struct std::hash<TellkitCore::Feedback::Reason> {
    std::size_t operator()(const TellkitCore::Feedback::Reason& reason) const noexcept;
};
template <>
struct std::hash<TellkitCore::Feedback::ReproductionFrequency> {
    std::size_t operator()(const TellkitCore::Feedback::ReproductionFrequency& frequency) const noexcept;
};
template <>
struct std::hash<TellkitCore::Feedback::Message> {
    std::size_t operator()(const TellkitCore::Feedback::Message& message) const noexcept;
};
template <>
struct std::hash<TellkitCore::Feedback::ContactInformation> {
    std::size_t operator()(const TellkitCore::Feedback::ContactInformation& contact) const noexcept;
};
template <>
struct std::hash<TellkitCore::Feedback> {
    std::size_t operator()(const TellkitCore::Feedback& feedback) const noexcept;
};
