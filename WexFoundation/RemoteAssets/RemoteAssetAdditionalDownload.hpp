#pragma once

// One extra file that an asset version asks for: read from the asset's data
// (keys "signingKeyID" and "path", both required texts). The system only
// reads it; encode() is there for the coding layer and tests.
//
// `path` is relative to the folder of the asset's remote address; the file's
// signature is the same path with ".sig" appended. `signingKeyID` names the
// public key that signed it (AssetSignature).

#include "WexFoundation/Coding/Forward.hpp"

#include <string>

namespace WexFoundation {

struct RemoteAssetAdditionalDownload {
    std::string signingKeyID;
    std::string path;

    // Whether the record can be used as it stands: a key identifier of
    // [A-Za-z0-9._-] only, and a relative path none of whose components is
    // empty, "." or "..". Downloads check this before any request.
    bool isWellFormed() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static RemoteAssetAdditionalDownload decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const RemoteAssetAdditionalDownload&, const RemoteAssetAdditionalDownload&) = default;
};

} // namespace WexFoundation
