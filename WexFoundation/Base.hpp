#pragma once

// The foundation speaks the base layer's types (Value, Data, Date, UUID,
// Error, BuildIdentity, Cancellable ...) as its own: WexFoundation::Value is
// WexBase::Value. Each name is brought in on its own, so that the foundation's
// namespace holds only the base names it means to share.

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/Error.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/Value.hpp"

namespace WexFoundation {
using WexBase::base64Decoded;
using WexBase::base64Encoded;
using WexBase::BuildIdentity;
using WexBase::Cancellable;
using WexBase::Data;
using WexBase::dataFromString;
using WexBase::Date;
using WexBase::DomainError;
using WexBase::Error;
using WexBase::UUID;
using WexBase::Value;
} // namespace WexFoundation
