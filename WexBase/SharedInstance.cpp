#include "WexBase/SharedInstance.hpp"

#include "WexBase/TypeName.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace WexBase {

void sharedInstanceMissing(const std::type_info& type) {
    const std::string message =
        unqualifiedTypeName(type) + "::shared() called, but this process's runtime installed no instance";
    std::fprintf(stderr, "Fatal: %s\n", message.c_str());
    std::fflush(stderr);
#ifndef NDEBUG
    std::abort();
#else
    throw std::logic_error(message);
#endif
}

} // namespace WexBase
