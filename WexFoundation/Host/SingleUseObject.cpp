#include "WexFoundation/Host/SingleUseObject.hpp"

#include "WexFoundation/Core/Error.hpp"
#include "WexFoundation/Core/TypeName.hpp"

namespace WexFoundation {

void SingleUseObject::ensureSingleUse() {
    if (activated_.exchange(true)) {
        throw Error("Attempting to reuse existing " + unqualifiedTypeName(typeid(*this)));
    }
}

} // namespace WexFoundation
