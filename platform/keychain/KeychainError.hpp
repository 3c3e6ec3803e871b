#pragma once

// The one error of the keychain layer: every failed store call throws a
// KeychainError whose code says why.

#include "WexBase/Error.hpp"

#include <string>

namespace platform::keychain {

class KeychainError : public WexBase::Error {
public:
    enum class Code {
        // update() found no item to change.
        itemNotFound,
        // add() found the same item stored already.
        duplicateItem,
        // The store cannot be used (no folder, no lock, the service refused).
        notAvailable,
        // The keyring wants to prompt, is locked, or did not answer in time.
        interactionNotAllowed,
        // A file of the store could not be written or removed.
        ioError,
    };

    // The description is the code's name, then the detail when one is given.
    explicit KeychainError(Code code, const std::string& detail = {});

    Code code() const { return code_; }
    // What the store said of the failure, without the code; may be empty.
    const std::string& detail() const { return detail_; }

    // "itemNotFound", "duplicateItem", ...
    static const char* name(Code code);

private:
    Code code_;
    std::string detail_;
};

} // namespace platform::keychain
