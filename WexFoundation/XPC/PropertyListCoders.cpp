#include "WexFoundation/XPC/PropertyListCoders.hpp"

namespace WexFoundation {

const PropertyListEncoder& PropertyListEncoder::xpc() {
    static const PropertyListEncoder encoder;
    return encoder;
}

const PropertyListDecoder& PropertyListDecoder::xpc() {
    static const PropertyListDecoder decoder;
    return decoder;
}

} // namespace WexFoundation
