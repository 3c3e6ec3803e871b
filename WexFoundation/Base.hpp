#pragma once

// The foundation speaks the base layer's types (Value, Data, Date, UUID,
// Error, BuildIdentity, Cancellable ...) as its own: WexFoundation::Value is
// WexBase::Value.

namespace WexBase {}

namespace WexFoundation {
using namespace WexBase;
} // namespace WexFoundation
