#pragma once

// Reading the JSON fixtures of tests/fixtures/ and checking how a record's
// decoding fails.

#include "DecodingFailure.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

inline WexFoundation::Value jsonFixture(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return WexBase::ValueJSON::read(text.str());
}

// The bytes of tests/fixtures/<name> as text, unchanged.
inline std::string fixtureText(const std::string& name) {
    std::ifstream in(std::string(WEXLO_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with every `from` replaced by its `to`; a `from` that does not
// occur fails the test.
inline std::string fixtureTextWith(std::string text, const std::vector<std::pair<std::string, std::string>>& edits) {
    for (const auto& [from, to] : edits) {
        const auto at = text.find(from);
        if (at == std::string::npos) ADD_FAILURE() << "not in fixture: " << from;
        for (auto pos = at; pos != std::string::npos; pos = text.find(from, pos + to.size())) {
            text.replace(pos, from.size(), to);
        }
    }
    return text;
}

// The error decoding T from value (written as JSON) fails with; fails the
// test when it decodes.
template <class T>
WexFoundation::Coding::DecodingError decodingError(const WexFoundation::Value& value) {
    if (auto failure = decodingFailure<T>(WexBase::ValueJSON::write(value))) return *failure;
    ADD_FAILURE() << "decoded " << value.description();
    return WexFoundation::Coding::DecodingError(WexFoundation::Coding::DecodingError::Kind::dataCorrupted, {}, "");
}

// Writes value through JSON and reads the tree back, as a stored file would hold it.
template <class T>
WexFoundation::Value writtenJSON(const T& value) {
    return WexBase::ValueJSON::read(WexFoundation::Coding::toJSON(value));
}
