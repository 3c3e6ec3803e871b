#pragma once

// Property scopes and their values in a property address.

#include "platform/audio/PropertyAddress.hpp"

namespace WexAudio {

// In this order; the integer of a case is its place (0 for global), the form
// the notifications' user info carries.
enum class Scope { global, input, output, playthrough, master, wildcard, main };

// 'glob', 'inpt', 'outp', 'ptru', 0, '****', 0.
platform::audio::FourCharCode scopeValue(Scope scope);
// The reverse: 0 gives master, an unknown value wildcard; never main.
Scope scopeFromValue(platform::audio::FourCharCode value);

} // namespace WexAudio
