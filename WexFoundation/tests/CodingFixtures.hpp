#pragma once

// Reading the JSON fixtures of tests/fixtures/ and checking how a record's
// decoding fails.

#include "DecodingFailure.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline WexFoundation::Value jsonFixture(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return WexFoundation::ValueJSON::read(text.str());
}

// The error decoding T from value (written as JSON) fails with; fails the
// test when it decodes.
template <class T>
WexFoundation::Coding::DecodingError decodingError(const WexFoundation::Value& value) {
    if (auto failure = decodingFailure<T>(WexFoundation::ValueJSON::write(value))) return *failure;
    ADD_FAILURE() << "decoded " << value.description();
    return WexFoundation::Coding::DecodingError(WexFoundation::Coding::DecodingError::Kind::dataCorrupted, {}, "");
}

// Writes value through JSON and reads the tree back, as a stored file would hold it.
template <class T>
WexFoundation::Value writtenJSON(const T& value) {
    return WexFoundation::ValueJSON::read(WexFoundation::Coding::toJSON(value));
}
