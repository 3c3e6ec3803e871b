#include "WexFoundation/RemoteAssets/RemoteAssetAdditionalDownload.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "platform/identity/ExecutableIdentity.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<RemoteAssetAdditionalDownload> {
    using R = RemoteAssetAdditionalDownload;
    static constexpr auto table = fields(field("signingKeyID", &R::signingKeyID), field("path", &R::path));
};

void RemoteAssetAdditionalDownload::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

RemoteAssetAdditionalDownload RemoteAssetAdditionalDownload::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<RemoteAssetAdditionalDownload>(decoder);
}

bool RemoteAssetAdditionalDownload::isWellFormed() const {
    if (!platform::identity::isPlainIdentifier(signingKeyID)) return false;
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view component = std::string_view(path).substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty() || component == "." || component == "..") return false;
        if (end == std::string::npos) return true;
        start = end + 1;
    }
}

} // namespace WexFoundation
