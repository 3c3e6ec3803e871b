// Every test of this executable runs with WEXLO_HOME in a temporary folder,
// so the store's log lines stay out of the user's files.

#include "WexFoundation/Logging/DiskLog.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

class HomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<WexTesting::TemporaryFolder>();
        environment_.set("WEXLO_HOME", home_->path().string());
    }
    void TearDown() override {
        WexFoundation::DiskLog::flush();
        home_.reset();
    }

private:
    WexTesting::ScopedEnvironment environment_;
    std::unique_ptr<WexTesting::TemporaryFolder> home_;
};

[[maybe_unused]] const auto* const registered = ::testing::AddGlobalTestEnvironment(new HomeEnvironment);

} // namespace
