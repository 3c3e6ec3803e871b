#include "WexBase/TypeName.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace WexBase {

std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // Namespaces end at the last "::" before any template arguments.
    const auto templateStart = name.find('<');
    const auto separator = name.rfind("::", templateStart);
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

} // namespace WexBase
