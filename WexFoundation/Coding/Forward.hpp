#pragma once

// Forward declarations of the coding layer, so that a record's header can
// declare its encode()/decode() pair without including the layer itself.

namespace WexFoundation::Coding {

class Encoder;
class Decoder;
class KeyedEncoder;
class KeyedDecoder;
class UnkeyedEncoder;
class UnkeyedDecoder;
class DecodingError;

} // namespace WexFoundation::Coding
