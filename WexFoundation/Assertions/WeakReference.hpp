#pragma once

// Refers to an object without keeping it alive, so that such references can
// be kept in lists, sets and tables.
//
//   std::vector<WeakReference<Listener>> listeners;
//   if (auto listener = listeners[0].object()) listener->notify();

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>

namespace WexFoundation {

template <class Object>
class WeakReference {
public:
    explicit WeakReference(const std::shared_ptr<Object>& object) : object_(object) {}

    // The object while it exists, else null.
    std::shared_ptr<Object> object() const { return object_.lock(); }

    // Both gone: equal; one gone: unequal; both there: the objects' own ==.
    friend bool operator==(const WeakReference& a, const WeakReference& b)
        requires std::equality_comparable<Object>
    {
        const auto first = a.object();
        const auto second = b.object();
        if (!first || !second) return !first && !second;
        return *first == *second;
    }

private:
    std::weak_ptr<Object> object_;
};

} // namespace WexFoundation

// A gone object hashes as absence, a living one as its own hash.
template <class Object>
    requires requires(const Object& object) { std::hash<Object>{}(object); }
struct std::hash<WexFoundation::WeakReference<Object>> {
    std::size_t operator()(const WexFoundation::WeakReference<Object>& reference) const noexcept {
        const auto object = reference.object();
        return object ? std::hash<Object>{}(*object) : 0;
    }
};
