#include "WexFoundation/Host/SingleUseObject.hpp"

#include "WexFoundation/Core/Error.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace WexFoundation {

namespace {

// The type's name as written, without namespaces: "WexAudio::AudioRouter"
// is "AudioRouter".
std::string unqualifiedTypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    const auto templateStart = name.find('<');
    const auto separator = name.rfind("::", templateStart);
    return separator == std::string::npos ? name : name.substr(separator + 2);
}

} // namespace

void SingleUseObject::ensureSingleUse() {
    if (activated_.exchange(true)) {
        throw Error("Attempting to reuse existing " + unqualifiedTypeName(typeid(*this)));
    }
}

} // namespace WexFoundation
