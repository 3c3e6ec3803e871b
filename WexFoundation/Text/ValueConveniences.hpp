#pragma once

// Three small conveniences for texts, absent values and publishers; usable
// from any thread.

#include "WexFoundation/Base.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace WexFoundation {

// "(" + text + ")".
inline std::string parenthesized(std::string_view text) { return "(" + std::string(text) + ")"; }

// The value's text form, or "?" when it is absent.
template <class T>
std::string nonOptionalDescription(const std::optional<T>& value) {
    return LodoFoundation::optionalDescription(value, "?");
}

// A publisher's values, each wrapped as a present optional.
template <class T>
class OptionalPublisher {
public:
    explicit OptionalPublisher(Publisher<T> source) : source_(std::move(source)) {}
    Cancellable sink(std::function<void(const std::optional<T>&)> receive) const {
        return source_.sink([receive = std::move(receive)](const T& value) { receive(std::optional<T>(value)); });
    }

private:
    Publisher<T> source_;
};

template <class T>
OptionalPublisher<T> optionalValues(Publisher<T> source) {
    return OptionalPublisher<T>(std::move(source));
}

} // namespace WexFoundation
