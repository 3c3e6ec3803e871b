#pragma once

// A type's name as written in the source, without namespaces: the name that
// log categories and error texts show ("AudioRouter", "int").

#include <string>
#include <typeinfo>

namespace WexBase {

std::string unqualifiedTypeName(const std::type_info& type);

template <class T>
std::string unqualifiedTypeName() {
    return unqualifiedTypeName(typeid(T));
}

} // namespace WexBase
