#pragma once

// Field wrappers that take one field of a record out of the record's
// equality (NotEquatable) or out of its equality and hashing (NotHashable),
// while it is still stored, and coded exactly as the wrapped value.
//
//   struct Record {
//       std::string name;
//       WexFoundation::NotHashable<Date> updatedAt;   // two records differing only here are equal
//       friend bool operator==(const Record&, const Record&) = default;
//   };

#include <cstddef>
#include <functional>

namespace WexFoundation {

template <class T>
struct NotEquatable {
    T wrappedValue{};
    friend bool operator==(const NotEquatable&, const NotEquatable&) { return true; }
};

template <class T>
struct NotHashable {
    T wrappedValue{};
    friend bool operator==(const NotHashable&, const NotHashable&) { return true; }
};

} // namespace WexFoundation

// Every NotHashable hashes alike, so it adds nothing to a record's hash.
template <class T>
struct std::hash<WexFoundation::NotHashable<T>> {
    std::size_t operator()(const WexFoundation::NotHashable<T>&) const noexcept { return 0; }
};
