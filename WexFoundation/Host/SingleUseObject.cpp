#include "WexFoundation/Host/SingleUseObject.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/TypeName.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

using WexBase::unqualifiedTypeName;

namespace WexFoundation {

void SingleUseObject::ensureSingleUse() {
    if (activated_.exchange(true)) {
        throw LodoFoundation::TextError("Attempting to reuse existing " + unqualifiedTypeName(typeid(*this)));
    }
}

} // namespace WexFoundation
