#pragma once

// Where a classic accessory's category was learned; coded as its integer raw
// value.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class ClassicAccessoryCategoryOrigin { deviceMetadata, powerSource };

template <>
struct EnumTraits<ClassicAccessoryCategoryOrigin> {
    static constexpr std::string_view typeName = "ClassicAccessoryCategoryOrigin";
    static constexpr EnumCase<ClassicAccessoryCategoryOrigin> cases[] = {
        {ClassicAccessoryCategoryOrigin::deviceMetadata, 0, "deviceMetadata"},
        {ClassicAccessoryCategoryOrigin::powerSource, 1, "powerSource"},
    };
};

} // namespace WexFoundation
