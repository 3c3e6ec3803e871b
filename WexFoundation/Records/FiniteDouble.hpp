#pragma once

// A double that is always a finite number. Building one from NaN or an
// infinity throws NonFiniteNumberError, and decoding one (keyed coding) fails
// with dataCorrupted; both say "Expected a finite number but found nan
// instead.". A record whose numbers are FiniteDouble always equals itself,
// which one NaN would break for the record and everything holding it.
//
//   FiniteDouble level = 0.5;
//   level = std::nan("");          // throws; level stays 0.5
//   double fraction = level.value();
//
// 0.0 and -0.0 are equal and hash alike.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace WexFoundation {

class NonFiniteNumberError : public Error {
public:
    explicit NonFiniteNumberError(double value);

    // The one text of the refusal, for construction and decoding alike.
    static std::string message(double value);
};

class FiniteDouble {
public:
    constexpr FiniteDouble() = default;
    // Implicit, so that a double is checked wherever it is stored. Throws
    // NonFiniteNumberError for NaN and the infinities.
    FiniteDouble(double value);

    constexpr double value() const { return value_; }

    friend constexpr bool operator==(FiniteDouble, FiniteDouble) = default;

private:
    double value_ = 0;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::FiniteDouble> {
    std::size_t operator()(WexFoundation::FiniteDouble number) const noexcept {
        return number.value() == 0 ? 0 : std::hash<double>{}(number.value());
    }
};
