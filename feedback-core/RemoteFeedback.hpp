#pragma once

// The feedback service's view of a submitted report. Declared with its
// stored form; nothing in the system makes, sends or receives one yet.
//
// Keyed form, in this order: "id", "localId", "reason", "frequency"?,
// "subject", "name"?, "email"?, "message", "attachments"?, "releaseTrain"?
// (? left out while absent).

#include "feedback-core/Feedback.hpp"

#include "WexBase/UUID.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include <optional>
#include <string>
#include <vector>

namespace TellkitCore {

class RemoteFeedback {
public:
    struct Attachment {
        std::string id;
        std::string name;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static Attachment decode(WexFoundation::Coding::KeyedDecoder& decoder);
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };

    const std::string& id() const { return id_; }
    const WexBase::UUID& localId() const { return localId_; }
    const Feedback::Reason& reason() const { return reason_; }
    const std::optional<Feedback::ReproductionFrequency>& frequency() const { return frequency_; }
    const std::string& subject() const { return subject_; }
    const std::optional<std::string>& name() const { return name_; }
    const std::optional<std::string>& email() const { return email_; }
    const std::optional<std::vector<Attachment>>& attachments() const { return attachments_; }

    // The two fields that may be replaced after decoding.
    std::string message;
    std::optional<std::string> releaseTrain;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static RemoteFeedback decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const RemoteFeedback&, const RemoteFeedback&) = default;

private:
    friend struct WexFoundation::Coding::RecordFields<RemoteFeedback>;
    RemoteFeedback() = default;

    std::string id_;
    WexBase::UUID localId_;
    Feedback::Reason reason_;
    std::optional<Feedback::ReproductionFrequency> frequency_;
    std::string subject_;
    std::optional<std::string> name_;
    std::optional<std::string> email_;
    std::optional<std::vector<Attachment>> attachments_;
};

} // namespace TellkitCore

template <>
struct std::hash<TellkitCore::RemoteFeedback::Attachment> {
    std::size_t operator()(const TellkitCore::RemoteFeedback::Attachment& attachment) const noexcept;
};
template <>
struct std::hash<TellkitCore::RemoteFeedback> {
    std::size_t operator()(const TellkitCore::RemoteFeedback& feedback) const noexcept;
};
