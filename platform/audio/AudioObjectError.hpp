#pragma once

// The one error of the audio object property interface: every failed call
// throws an AudioObjectError whose code says why, with the object and the
// property it was about.

#include "platform/audio/PropertyAddress.hpp"

#include "WexBase/Error.hpp"

namespace platform::audio {

class AudioObjectError : public WexBase::Error {
public:
    enum class Code {
        // The system does not know the object ID.
        badObject,
        // The object lacks the property.
        unknownProperty,
        // A value of the wrong size for the property.
        badSize,
        // The property refuses the write.
        unsupported,
        // The server did not confirm a write in time; the object was queried again.
        timedOut,
    };

    AudioObjectError(Code code, ObjectID object, const PropertyAddress& address);

    Code code() const { return code_; }
    ObjectID object() const { return object_; }
    const PropertyAddress& address() const { return address_; }

    // "badObject", "unknownProperty", ...
    static const char* name(Code code);

private:
    Code code_;
    ObjectID object_;
    PropertyAddress address_;
};

} // namespace platform::audio
