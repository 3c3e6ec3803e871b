/*
 * Hashes attachments in agreement with their defaulted equality: contents are hashed first by kind
 * and value, then joined with the id and extension.
 */
#include "feedback-core/ReportAttachment.hpp"

#include "WexFoundation/Records/Hasher.hpp"

using TellkitCore::ReportAttachment;

std::size_t std::hash<ReportAttachment::Contents>::operator()(const ReportAttachment::Contents& contents) const noexcept {
    WexFoundation::Hasher hasher;
    // The alternative's index goes in first, so a file and a payload feed the hasher differently
    // even if their values hash alike.
    hasher.combine(contents.value.index());
    std::visit([&](const auto& value) { hasher.combine(value); }, contents.value);
    return hasher.finalize();
}

std::size_t std::hash<ReportAttachment>::operator()(const ReportAttachment& attachment) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(attachment.id, attachment.contents, attachment.fileExtension);
    return hasher.finalize();
}
