// Feeds arbitrary bytes, read as a property list, to the keyed-form decoders
// of intent objects, intents and responses: each decodes or refuses with
// IntentsError, and what decodes writes a form that decodes to the same form.

#include "WexCore/Intents/IntentClasses.hpp"
#include "platform/intents/IntentsError.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <cstdlib>

namespace {

template <class Decoded>
void checkRoundTrip(const Decoded& decoded) {
    const auto& classes = WexCore::intentClasses();
    const WexBase::Value form = decoded->encode();
    const auto again = Decoded::element_type::decode(form, classes);
    // Texts, not values: a NaN decimal is unequal to itself.
    if (again->encode().description() != form.description()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WexBase::Value value;
    try {
        value = WexBase::ValuePropertyList::read(WexBase::Data(data, data + size));
    } catch (const WexBase::ValueFormatError&) {
        return 0;
    }
    const auto& classes = WexCore::intentClasses();
    try {
        checkRoundTrip(platform::intents::INObject::decode(value, classes));
    } catch (const platform::intents::IntentsError&) {
    }
    try {
        checkRoundTrip(platform::intents::INIntent::decode(value, classes));
    } catch (const platform::intents::IntentsError&) {
    }
    try {
        checkRoundTrip(platform::intents::INIntentResponse::decode(value, classes));
    } catch (const platform::intents::IntentsError&) {
    }
    return 0;
}
