#pragma once

// A kernel return code with its symbolic name, for messages and logs:
// KernelError(5) reads "KERN_FAILURE (5)". Codes 0 to 56 carry the Mach
// names; every other code is "UNKNOWN".

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <cstdint>
#include <string>

namespace WexFoundation {

class KernelError : public Error {
public:
    explicit KernelError(std::int32_t code);

    const std::string& name() const { return name_; }
    std::int32_t code() const { return code_; }
    // Changes the code; the name stays the one of the original code.
    void setCode(std::int32_t code);

    // name, " (", code, ")"
    std::string errorDescription() const override;
    std::string description() const { return errorDescription(); }
    std::string debugDescription() const { return errorDescription(); }
    const char* what() const noexcept override { return text_.c_str(); }

    static std::string nameForCode(std::int32_t code);

private:
    std::string name_;
    std::int32_t code_;
    std::string text_;
};

} // namespace WexFoundation
