/*
 * Builds application records from desktop entries or given values and converts them to and from
 * their stored form. The file is held in memory as a path but stored as a file URL, so encode()
 * and decode() rely on fileURLString() and pathOfFileURL() being inverses. Fallbacks for a missing
 * name or last-used date are chosen when a record is made, so later code finds those fields
 * filled.
 */
#include "now-playing/launcher/NowPlayingAppRecord.hpp"

#include "platform/workspace/DesktopEntry.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/LodoFoundation/Path.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexNowPlaying {

namespace {

bool isUnreservedOrSlash(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

} // namespace

// Works byte by byte: a space (0x20) becomes "%20" and a UTF-8 "é" becomes "%C3%A9". The percent
// sign is escaped as well, so a name containing "%20" survives the round trip. The unsigned type
// keeps bytes above 0x7F from giving a negative index.
std::string fileURLString(const std::filesystem::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        if (isUnreservedOrSlash(c)) {
            url.push_back(static_cast<char>(c));
        } else {
            url += {'%', kHex[c >> 4], kHex[c & 0xF]};
        }
    }
    return url;
}

std::optional<std::filesystem::path> pathOfFileURL(std::string_view url) {
    // A bare path would be taken relative to the working folder: only URLs count.
    if (!url.starts_with("file:")) return std::nullopt;
    const auto path = LodoFoundation::Path::fromURL(url);
    if (!path || path->isEmpty()) return std::nullopt;
    return std::filesystem::path(path->string());
}

NowPlayingAppRecord NowPlayingAppRecord::make(std::string id, std::string name, std::filesystem::path url,
                                              WexBase::Date lastUsedDate) {
    return {std::move(id), std::move(name), std::move(url), lastUsedDate};
}

// The empty identifier is refused because the identifier serves as the key of the known map.
NowPlayingAppRecord NowPlayingAppRecord::make(const platform::workspace::DesktopEntry& bundle) {
    if (bundle.identifier.empty()) throw LodoFoundation::TextError("Bundle is missing a bundle identifier");
    return make(bundle.identifier, bestName(&bundle, bundle.file), bundle.file,
                bundle.lastUsedDate.value_or(distantPast()));
}

std::string NowPlayingAppRecord::bestName(const platform::workspace::DesktopEntry* bundle,
                                          const std::filesystem::path& url) {
    if (bundle && bundle->name) return *bundle->name;
    auto name = url.filename().string();
    // Cuts the last extension: "org.gnome.Music.desktop" gives "org.gnome.Music". A name whose one
    // dot comes first, such as ".desktop", stays whole instead of becoming empty.
    if (const auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

// Lies 730,487 days before the reference date, so a record without a last-used date sorts behind
// recently used ones.
WexBase::Date NowPlayingAppRecord::distantPast() { return WexBase::Date{-63114076800.0}; }

std::string NowPlayingAppRecord::description() const {
    return "NowPlayingAppRecord(" + id + ", \"" + name + "\", " + url.string() + ")";
}

// Coded by hand: the file path travels as a file URL.
void NowPlayingAppRecord::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("id", id);
    encoder.encode("name", name);
    encoder.encode("url", fileURLString(url));
    encoder.encode("lastUsedDate", lastUsedDate);
}

// Any field that fails throws, so no half-filled record is returned; a bare path in "url" counts
// as corrupted data.
NowPlayingAppRecord NowPlayingAppRecord::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    NowPlayingAppRecord record;
    record.id = decoder.decode<std::string>("id");
    record.name = decoder.decode<std::string>("name");
    auto url = pathOfFileURL(decoder.decode<std::string>("url"));
    if (!url) decoder.throwDataCorrupted("url", "Expected a file URL.");
    record.url = std::move(*url);
    record.lastUsedDate = decoder.decode<WexBase::Date>("lastUsedDate");
    return record;
}

} // namespace WexNowPlaying

// The path is hashed as its text, so two spellings of one file count as different input.
std::size_t std::hash<WexNowPlaying::NowPlayingAppRecord>::operator()(
    const WexNowPlaying::NowPlayingAppRecord& record) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(record.id, record.name, record.url.string(), record.lastUsedDate);
    return hasher.finalize();
}
