/*
 * Turns the feed's text into an Appcast, with failures on two levels. Trouble with the document as
 * a whole throws FeedError from parse, while trouble inside one entry comes back as nullopt
 * through file and item, and parse leaves that entry out. The small readers at the top answer
 * nullopt for a missing key and for an unsuitable value alike, so their callers have one thing to
 * test. Nothing is kept between calls.
 */
#include "software-update/AppcastFeed.hpp"

#include "platform/crypto/Ed25519.hpp"
#include "platform/http/Request.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"

#include <algorithm>

namespace WexSoftwareUpdate {

namespace {

using WexBase::Value;

std::optional<std::string> text(const Value::Dictionary& dictionary, std::string_view key) {
    const Value* value = dictionary.find(key);
    if (!value || !value->stringValue()) return std::nullopt;
    return *value->stringValue();
}

// Zero and negative numbers count as absent, which keeps the cast of length to an unsigned type in
// file lossless.
std::optional<std::int64_t> positiveInteger(const Value::Dictionary& dictionary, std::string_view key) {
    const Value* value = dictionary.find(key);
    if (!value || value->kind() != Value::Kind::integer) return std::nullopt;
    const auto number = value->integerValue();
    if (!number || *number <= 0) return std::nullopt;
    return number;
}

std::optional<std::string> httpsLink(const Value::Dictionary& dictionary, std::string_view key) {
    auto link = text(dictionary, key);
    if (!link || link->rfind("https://", 0) != 0 || !platform::http::isPermittedURL(*link)) return std::nullopt;
    return link;
}

std::optional<AppcastFile> file(const Value& value) {
    const auto* dictionary = value.dictionaryValue();
    if (!dictionary) return std::nullopt;
    AppcastFile file;
    const auto url = text(*dictionary, "url");
    const auto length = positiveInteger(*dictionary, "length");
    if (!url || !platform::http::isPermittedURL(*url) || !length) return std::nullopt;
    file.url = *url;
    file.length = static_cast<std::uint64_t>(*length);
    if (const auto signature = text(*dictionary, "signature")) {
        auto bytes = WexBase::base64Decoded(*signature);
        // A signature that does not decode or has another size leaves the field empty and keeps
        // the item; AppcastUpdateBackend::download then refuses it before any request.
        if (bytes && bytes->size() == platform::crypto::Ed25519PrivateKey::kSignatureSize) file.signature = std::move(*bytes);
    }
    return file;
}

std::optional<AppcastItem> item(const Value& value) {
    const auto* dictionary = value.dictionaryValue();
    if (!dictionary) return std::nullopt;
    const auto buildNumber = positiveInteger(*dictionary, "buildNumber");
    const auto displayVersion = text(*dictionary, "displayVersion");
    const Value* fileValue = dictionary->find("file");
    if (!buildNumber || !displayVersion || !fileValue) return std::nullopt;
    auto download = file(*fileValue);
    if (!download) return std::nullopt;
    return AppcastItem{.buildNumber = *buildNumber,
                       .displayVersion = *displayVersion,
                       .releaseNotesURL = httpsLink(*dictionary, "releaseNotesURL"),
                       .fullReleaseNotesURL = httpsLink(*dictionary, "fullReleaseNotesURL"),
                       .file = std::move(download)};
}

} // namespace

Appcast AppcastFeed::parse(std::string_view text) {
    // Tested before the JSON reader sees the text; exactly 1048576 bytes still pass.
    if (text.size() > maximumSize) throw FeedError("The update feed is larger than 1 MiB");
    Value document;
    try {
        document = WexBase::ValueJSON::read(text);
    } catch (const WexBase::ValueFormatError& error) {
        throw FeedError(std::string("The update feed is not valid JSON: ") + error.what());
    }
    const auto* root = document.dictionaryValue();
    // A top-level array or number has no dictionary, so root is null here and ends in the same
    // error as a missing "items".
    const Value* items = root ? root->find("items") : nullptr;
    if (!items || !items->arrayValue()) throw FeedError("The update feed has no list of items");
    Appcast appcast;
    for (const auto& value : *items->arrayValue()) {
        // Dropped entries leave no gap, and an empty or wholly unusable list gives an empty
        // Appcast, not an error.
        if (auto parsed = item(value)) appcast.items.push_back(std::move(*parsed));
    }
    return appcast;
}

} // namespace WexSoftwareUpdate
