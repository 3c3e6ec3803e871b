#pragma once

// One row kind of the attachments list: a file the user added (`custom`)
// or the diagnostics bundle (`diagnostics`).

#include "feedback-core/ReportAttachment.hpp"

#include <optional>
#include <string>
#include <variant>

namespace TellkitUI {

class ReportAttachmentItem {
public:
    struct Diagnostics {
        friend bool operator==(const Diagnostics&, const Diagnostics&) = default;
    };

    static ReportAttachmentItem custom(TellkitCore::ReportAttachment attachment) {
        return ReportAttachmentItem(std::move(attachment));
    }
    static ReportAttachmentItem diagnostics() { return ReportAttachmentItem(Diagnostics{}); }

    bool isDiagnostics() const { return std::holds_alternative<Diagnostics>(value_); }
    // The user's file; none for the diagnostics.
    const TellkitCore::ReportAttachment* attachment() const {
        return std::get_if<TellkitCore::ReportAttachment>(&value_);
    }
    // The path of a user's file; none for the diagnostics or a payload.
    std::optional<std::string> filePath() const;
    // A file's last path component, extension included; "Wexlo Diagnostics"
    // (a localizable text) for the diagnostics.
    std::string name() const;

    friend bool operator==(const ReportAttachmentItem&, const ReportAttachmentItem&) = default;

private:
    explicit ReportAttachmentItem(std::variant<TellkitCore::ReportAttachment, Diagnostics> value)
        : value_(std::move(value)) {}
    std::variant<TellkitCore::ReportAttachment, Diagnostics> value_;
};

} // namespace TellkitUI
