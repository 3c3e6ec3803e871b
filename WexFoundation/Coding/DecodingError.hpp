#pragma once

// The error of every failed decoding: what went wrong (a required key is
// missing, a value has the wrong type or is null, or a value is out of range
// or malformed), where (the coding path of keys and list indices from the
// top-level value) and a debug text.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <string>
#include <vector>

namespace WexFoundation::Coding {

// One step of a coding path: a record key, or a list index written "Index 3".
using CodingPath = std::vector<std::string>;

class DecodingError : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription);

    Kind kind() const { return kind_; }
    const CodingPath& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    Kind kind_;
    CodingPath codingPath_;
    std::string debugDescription_;
};

// The path as "batteries.Index 0.level" ("<root>" for the top level).
std::string describe(const CodingPath& path);

} // namespace WexFoundation::Coding
