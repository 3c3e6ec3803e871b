#pragma once

// An LE peripheral as the discovery road hands it on: the identifier the
// backend gives it and the name it advertised, if any.

#include "WexBase/UUID.hpp"

#include <optional>
#include <string>

namespace WexCore {

struct Peripheral {
    WexBase::UUID identifier{};
    std::optional<std::string> name{};

    // "<redacted> (1A2B3C4D)" or "<nil> (1A2B3C4D)": the name is never
    // written to a log, only whether there is one.
    std::string debugName() const;

    friend bool operator==(const Peripheral&, const Peripheral&) = default;
};

} // namespace WexCore
