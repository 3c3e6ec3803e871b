/*
 * Carries preview requests from XPC messages to the service object and its answers back. A present
 * request is first turned into typed pictures, then the service is locked and called, and its
 * completion turns the optional error into the one reply argument. The handlers share nothing but
 * a weak pointer to the service. The functions that write and read errors mirror each other, so a
 * key changed in one must change in the other.
 */
#include "WexUI/ScreenPreview/ScreenPreviewAgentProtocol.hpp"

#include "platform/xpc/XPCError.hpp"

#include <charconv>
#include <limits>
#include <string>

namespace WexUI {

using platform::xpc::XPCError;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCReply;

namespace {

// A display ID written as decimal digits only, within 32 bits.
std::optional<std::uint32_t> displayIDFromText(const std::string& text) {
    // Ten digits are enough for the largest 32-bit value, 4294967295. The limit also keeps the
    // 64-bit value below from overflowing.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    // from_chars stops at the first character that is no digit, so "12a" leaves stop short of end
    // and is refused. "4294967296" parses in full but is one above the 32-bit maximum.
    if (failure != std::errc() || stop != end || text.front() == '+' ||
        value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

ScreenPreviewAgentProtocol::WallpaperData wallpapersFromMessage(XPCMessage& message) {
    auto* entries = message.argument(0).dictionaryEntries();
    if (!entries) throw XPCError(XPCError::Code::invalidArguments, "The wallpapers are not a dictionary");
    ScreenPreviewAgentProtocol::WallpaperData wallpapers;
    for (auto& [key, value] : *entries) {
        const auto displayID = displayIDFromText(key);
        auto* data = value.dataContents();
        // One bad entry refuses the whole request, so the service is never handed part of a set.
        if (!displayID || !data) {
            throw XPCError(XPCError::Code::invalidArguments, "A wallpaper entry is not a display ID with data");
        }
        // The bytes are moved out of the message, so its dictionary must not be read for them
        // again. Keys such as "1" and "01" give the same ID, and emplace keeps the first one met.
        wallpapers.emplace(*displayID, std::move(*data));
    }
    return wallpapers;
}

// The returned strong pointer keeps the service alive until the caller's full expression,
// including the call made through it, has ended.
std::shared_ptr<ScreenPreviewAgentProtocol> lockService(const std::weak_ptr<ScreenPreviewAgentProtocol>& service) {
    auto strong = service.lock();
    if (!strong) throw XPCError(XPCError::Code::invalid, "The lock-screen preview service is gone");
    return strong;
}

XPCObject domainErrorToXPC(const WexBase::DomainError& error) {
    return XPCObject::dictionary({{"domain", XPCObject::string(error.domain())},
                                  {"code", XPCObject::int64(error.code())},
                                  {"description", XPCObject::string(error.errorDescription())}});
}

WexBase::DomainError domainErrorFromXPC(const XPCObject& object) {
    const auto* domain = object.find("domain");
    const auto* code = object.find("code");
    const auto* description = object.find("description");
    // Each look-up is checked for presence before its kind, so the dereferences below cannot meet
    // a null pointer.
    if (!domain || !domain->stringContents() || !code || !code->int64Value() || !description ||
        !description->stringContents()) {
        throw XPCError(XPCError::Code::replyInvalid, "Malformed error of the lock-screen preview service");
    }
    return WexBase::DomainError(*domain->stringContents(), *code->int64Value(), *description->stringContents());
}

} // namespace

void configureSystemUIServiceProtocol(platform::xpc::XPCExportedObject& object,
                                      std::weak_ptr<ScreenPreviewAgentProtocol> service) {
    object.handle(screenpreview::kPresentMember, [service](XPCMessage& message, XPCReply reply) {
        // Reading comes before locking, so a malformed request gets invalidArguments even when the
        // service is already gone.
        auto wallpapers = wallpapersFromMessage(message);
        // The completion holds its own copy of reply and may run after this handler has returned.
        // Success still sends one argument, a null.
        lockService(service)->presentLockScreenPreview(
            std::move(wallpapers),
            [reply](std::optional<WexUIError> error) { reply({screenPreviewErrorToXPC(error)}); });
    });
    object.handle(screenpreview::kDismissMember, [service](XPCMessage&, XPCReply reply) {
        lockService(service)->dismissLockScreenPreview([reply] { reply(); });
    });
    object.handle(screenpreview::kInvalidateMember, [service](XPCMessage&, XPCReply reply) {
        lockService(service)->invalidateService([reply] { reply(); });
    });
}

XPCObject screenPreviewErrorToXPC(const std::optional<WexUIError>& error) {
    if (!error) return XPCObject::null();
    auto form = domainErrorToXPC(*error);
    // Only one level of cause is written: domainErrorToXPC does not look for a further underlying
    // error.
    if (error->underlyingError()) {
        form.dictionaryEntries()->emplace("underlyingError", domainErrorToXPC(*error->underlyingError()));
    }
    return form;
}

std::optional<WexUIError> screenPreviewErrorFromXPC(const XPCObject& object) {
    if (object.isNull()) return std::nullopt;
    const auto error = domainErrorFromXPC(object);
    std::optional<WexBase::DomainError> underlying;
    // A missing key means there was no cause, while a key with a malformed value throws like a
    // malformed outer error.
    if (const auto* cause = object.find("underlyingError")) underlying = domainErrorFromXPC(*cause);
    return WexUIError(error.domain(), error.code(), error.errorDescription(), std::move(underlying));
}

} // namespace WexUI
