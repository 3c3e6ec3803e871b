// The main of every test executable: GoogleTest's, run inside a HomeGuard,
// so a run that writes into the folders the system uses without WEXLO_HOME
// fails, naming what it wrote.

#include "testing/HomeGuard.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleMock(&argc, argv);
    WexTesting::HomeGuard home;
    const int result = RUN_ALL_TESTS();
    const auto changes = home.changes();
    for (const auto& change : changes) {
        std::fprintf(stderr, "The tests wrote outside their WEXLO_HOME, into %s\n", change.c_str());
    }
    return changes.empty() ? result : 1;
}
