#pragma once

// The lock-screen preview service's protocol and its wire form on the XPC
// layer. The service's object is configured here, so that both ends agree on
// the members and their argument kinds.
//
//   member                                                  arguments                      reply
//   "presentLockScreenPreviewWithWallpaperByDisplayID:reply:" [dictionary: display ID text  [error | null]
//                                                              (decimal) -> PNG data]
//   "dismissLockScreenPreviewWithReply:"                     []                             []
//   "invalidateServiceWithReply:"                            []                             never sent: the
//                                                                                           service ends
// An error travels as {"domain": text, "code": int64, "description": text,
// "underlyingError": the same form without its own underlying error (absent
// when there is none)}.
//
// A message whose values do not read (a key that is not a display ID, a value
// that is not data) is refused whole with XPCError (invalidArguments) and
// never reaches the service.
//
//   auto object = std::make_shared<XPCExportedObject>();
//   configureSystemUIServiceProtocol(*object, service);   // in the service

#include "WexUI/WexUIError.hpp"

#include "platform/xpc/XPCExportedObject.hpp"
#include "platform/xpc/XPCObject.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace WexUI {

namespace screenpreview {
inline constexpr const char* kPresentMember = "presentLockScreenPreviewWithWallpaperByDisplayID:reply:";
inline constexpr const char* kDismissMember = "dismissLockScreenPreviewWithReply:";
inline constexpr const char* kInvalidateMember = "invalidateServiceWithReply:";
} // namespace screenpreview

// What the service serves. Requests arrive on the server's delivery queue;
// replies may be called from any thread, once.
class ScreenPreviewAgentProtocol {
public:
    // Encoded pictures by display ID, as they arrived (not yet decoded).
    using WallpaperData = std::map<std::uint32_t, WexBase::Data>;
    using PresentReply = std::function<void(std::optional<WexUIError> error)>;

    virtual ~ScreenPreviewAgentProtocol() = default;
    virtual void presentLockScreenPreview(WallpaperData wallpaperByDisplayID, PresentReply reply) = 0;
    virtual void dismissLockScreenPreview(std::function<void()> reply) = 0;
    // The service ends without calling reply; the client learns of the end
    // from its connection.
    virtual void invalidateService(std::function<void()> reply) = 0;
};

// Serves service's members on object, holding it weakly: once it is gone,
// requests are answered with XPCError (invalid).
void configureSystemUIServiceProtocol(platform::xpc::XPCExportedObject& object,
                                      std::weak_ptr<ScreenPreviewAgentProtocol> service);

// The error's wire form, and back (none for null; throws XPCError
// (replyInvalid) for anything but the error's form).
platform::xpc::XPCObject screenPreviewErrorToXPC(const std::optional<WexUIError>& error);
std::optional<WexUIError> screenPreviewErrorFromXPC(const platform::xpc::XPCObject& object);

} // namespace WexUI
