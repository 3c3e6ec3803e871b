#pragma once

// The service's answer to an attachment upload ("attachments"). All keys
// required. `attachmentId` and `name` go into the report's attachment list.

#include "WexFoundation/Coding/Forward.hpp"

#include <string>

namespace TellkitCore {

struct AttachmentUploadResponse {
    // The report's local identifier as the service returns it (text; unused).
    std::string localId;
    std::string attachmentId;
    std::string name;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static AttachmentUploadResponse decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const AttachmentUploadResponse&, const AttachmentUploadResponse&) = default;
};

} // namespace TellkitCore
