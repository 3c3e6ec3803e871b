/*
 * Builds the attachments list as plain row data from two diagnostics flags and the user's
 * attachments. `of` reads those values from the model and hands them to `make`, which works on its
 * arguments alone. The result is a fresh value each time, so row positions hold only for the model
 * data it was built from.
 */
#include "feedback-ui/Form/AttachmentRows.hpp"

#include "feedback-core/Form/FeedbackFormViewModel.hpp"
#include "feedback-core/TellkitCore.hpp"

#include "platform/log/Logger.hpp"

#include <fmt/format.h>

namespace TellkitUI {

namespace {

const platform::log::Logger& attachmentsLog() {
    static const platform::log::Logger instance(TellkitCore::subsystem(), "AttachmentsView");
    return instance;
}

} // namespace

AttachmentRows AttachmentRows::make(bool requiresDiagnostics, bool diagnosticsOptIn,
                                    const std::vector<TellkitCore::ReportAttachment>& customAttachments) {
    AttachmentRows rows;
    if (requiresDiagnostics && diagnosticsOptIn) rows.items.push_back(ReportAttachmentItem::diagnostics());
    std::size_t skipped = 0;
    for (const auto& attachment : customAttachments) {
        if (!attachment.contents.fileURL()) {
            ++skipped;
            // A left-out attachment shifts the later ones up, so a row number must be looked up in
            // items and not in customAttachments.
            continue;
        }
        rows.items.push_back(ReportAttachmentItem::custom(attachment));
    }
    if (skipped > 0) attachmentsLog().fault(fmt::format("Attachments must be URL-based: {} left out of the list", skipped));
    // With three attachments and one skipped, 1 == 3 hides the hint; with no attachments, 0 == 0
    // shows it.
    rows.showsHint = skipped == customAttachments.size();
    return rows;
}

AttachmentRows AttachmentRows::of(const TellkitCore::FeedbackFormViewModel& model) {
    return make(model.feedbackRequiresAnyDiagnostics(), model.diagnosticsOptIn().value(),
                model.customAttachments().value());
}

} // namespace TellkitUI
