#pragma once

// Requirement operations and casts that turn a failed condition into the
// caller's own error: exactly the given error value is thrown, with nothing
// logged or wrapped.
//
//   const auto& items = LodoFoundation::requireNotEmpty(list, TextError("No items"));
//   auto path = LodoFoundation::require(maybePath, TextError("No path"));
//   auto text = LodoFoundation::cast<std::string>(anyValue, TextError("Not a text"));

#include <any>
#include <memory>
#include <optional>
#include <utility>

namespace LodoFoundation {

template <class E>
bool requireTrue(bool value, E error) {
    if (!value) throw std::move(error);
    return true;
}

template <class E>
bool require(bool value, E error) {
    return requireTrue(value, std::move(error));
}

template <class E>
bool requireFalse(bool value, E error) {
    if (value) throw std::move(error);
    return true;
}

// An absent value fails both.
template <class E>
bool requireTrue(std::optional<bool> value, E error) {
    return requireTrue(value.value_or(false), std::move(error));
}

template <class E>
bool requireFalse(std::optional<bool> value, E error) {
    return requireTrue(value.has_value() && !*value, std::move(error));
}

// The collection itself (a reference for an lvalue, the moved value otherwise).
template <class C, class E>
C requireNotEmpty(C&& collection, E error) {
    if (std::empty(collection)) throw std::move(error);
    return std::forward<C>(collection);
}

template <class C, class E>
C requireEmpty(C&& collection, E error) {
    if (!std::empty(collection)) throw std::move(error);
    return std::forward<C>(collection);
}

// The value of a present optional.
template <class T, class E>
T require(std::optional<T> value, E error) {
    if (!value) throw std::move(error);
    return std::move(*value);
}

template <class T, class E>
T* require(T* value, E error) {
    if (!value) throw std::move(error);
    return value;
}

template <class T, class E>
T unwrap(std::optional<T> value, E error) {
    return require(std::move(value), std::move(error));
}

// The value as T; fails when it is empty or holds another type.
template <class T, class E>
T cast(const std::any& value, E error) {
    if (const T* typed = std::any_cast<T>(&value)) return *typed;
    throw std::move(error);
}

template <class T, class E>
T cast(const std::optional<std::any>& value, E error) {
    if (!value) throw std::move(error);
    return cast<T>(*value, std::move(error));
}

// Down-casts of polymorphic objects.
template <class T, class U, class E>
T* cast(U* value, E error) {
    if (T* typed = dynamic_cast<T*>(value)) return typed;
    throw std::move(error);
}

template <class T, class U, class E>
std::shared_ptr<T> cast(const std::shared_ptr<U>& value, E error) {
    if (auto typed = std::dynamic_pointer_cast<T>(value)) return typed;
    throw std::move(error);
}

} // namespace LodoFoundation
