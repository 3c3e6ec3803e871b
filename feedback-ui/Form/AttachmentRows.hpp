#pragma once

// The rows of the attachments list, from the form model.
//
// GUARANTEES
// - The diagnostics row first, while the selected reason requires
//   diagnostics and the user has not removed them; then the user's files in
//   the model's order.
// - The hint ("You can add custom attachments such as screenshots or
//   videos.") whenever no user file has a row, the diagnostics row or not.
// - A user attachment that is not a file (bytes) is a fault of the caller:
//   it is logged once per rows made and gets no row; nothing stops.
//
//   auto rows = AttachmentRows::of(*model);

#include "feedback-ui/Form/ReportAttachmentItem.hpp"

#include <vector>

namespace TellkitCore {
class FeedbackFormViewModel;
}

namespace TellkitUI {

struct AttachmentRows {
    std::vector<ReportAttachmentItem> items;
    bool showsHint = true;

    static AttachmentRows make(bool requiresDiagnostics, bool diagnosticsOptIn,
                               const std::vector<TellkitCore::ReportAttachment>& customAttachments);
    static AttachmentRows of(const TellkitCore::FeedbackFormViewModel& model);
    friend bool operator==(const AttachmentRows&, const AttachmentRows&) = default;
};

} // namespace TellkitUI
