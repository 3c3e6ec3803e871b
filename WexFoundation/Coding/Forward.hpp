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
struct DecodedCase;
struct PathNode;

// How a type is coded; specialised by types that cannot carry members.
template <class T>
struct Codable;

// A record's field table (Coding/RecordFields.hpp), specialised in its .cpp.
template <class R>
struct RecordFields;

// How a one-key case record counts its keys: only the keys that name a case
// (unknown keys ignored), or every key (an unknown key fails).
enum class OneKeyRule { caseKeysOnly, allKeys };

} // namespace WexFoundation::Coding
