#include "platform/xpc/detail/Protocol.hpp"

#include <algorithm>

namespace platform::xpc::detail {

bool isValidObjectPath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    if (path == "/") return true;
    if (path.back() == '/') return false;
    char previous = '/';
    for (std::size_t i = 1; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '/') {
            if (previous == '/') return false;
        } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
        previous = c;
    }
    return true;
}

bool isValidConnectionName(const std::string& name) {
    if (name.empty() || name.front() != ':') return isValidBusName(name);
    if (name.size() > 255) return false;
    std::size_t elements = 0;
    std::size_t start = 1;
    while (start <= name.size()) {
        const auto end = std::min(name.find('.', start), name.size());
        if (end == start) return false;
        for (auto i = start; i < end; ++i) {
            const char c = name[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) {
                return false;
            }
        }
        ++elements;
        start = end + 1;
    }
    return elements >= 2;
}

std::pair<XPCEndpoint, WexBase::Cancellable> serveHandedObject(const std::shared_ptr<Transport>& transport,
                                                                std::uint64_t number,
                                                                Transport::MessageHandler handler) {
    const auto path = kHandedObjectPathPrefix + std::to_string(number);
    transport->exportObject(path, std::move(handler));
    auto token = makeToken([weak = std::weak_ptr<Transport>(transport), path] {
        if (auto transport = weak.lock()) transport->unexportObject(path);
    });
    return {XPCEndpoint{transport->uniqueName(), path}, std::move(token)};
}

std::optional<XPCObject::Array> decodeArguments(Transport& transport, const IncomingMessage& message) {
    try {
        return message.decodeArguments();
    } catch (const XPCError& error) {
        if (message.replyToken != 0) transport.replyError(message.replyToken, error);
        return std::nullopt;
    }
}

WexBase::Cancellable makeToken(std::function<void()> action) { return WexBase::Cancellable(std::move(action)); }

} // namespace platform::xpc::detail
