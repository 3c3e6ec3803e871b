#pragma once

// The bytes a request sends. They are immutable and shared: copies of a
// request (a task keeping its request, a deferred request subscribed again)
// never copy the body, which matters for uploads of several megabytes. Made
// from a string or a byte vector, whose buffer it takes over when moved in.
//
//   platform::http::Request request{.url = url, .httpMethod = "POST", .httpBody = std::move(bytes)};

#include "WexBase/Data.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace platform::http {

class RequestBody {
public:
    RequestBody() = default;
    // Implicit, so that a request names its body as it is.
    RequestBody(std::string bytes) { adopt(std::move(bytes)); }
    RequestBody(const char* text) { adopt(std::string(text)); }
    RequestBody(WexBase::Data bytes) { adopt(std::move(bytes)); }

    std::string_view bytes() const { return bytes_; }
    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

    // Equal when the bytes are.
    friend bool operator==(const RequestBody& a, const RequestBody& b) { return a.bytes_ == b.bytes_; }

private:
    // The view is taken once the buffer sits in its shared home, where it
    // no longer moves.
    template <class Buffer>
    void adopt(Buffer&& buffer) {
        if (buffer.empty()) return;
        auto owner = std::make_shared<const std::decay_t<Buffer>>(std::forward<Buffer>(buffer));
        bytes_ = std::string_view(reinterpret_cast<const char*>(owner->data()), owner->size());
        owner_ = std::move(owner);
    }

    std::shared_ptr<const void> owner_;
    // data() is never null, also when empty, as a string's is not.
    std::string_view bytes_ = "";
};

} // namespace platform::http
