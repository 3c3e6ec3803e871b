#pragma once

// logind for a test: python3-dbusmock's logind template on a private system
// bus of the test's own, answering once constructed; the test's emissions
// come from the template's own connection, the owner of logind's name.
//
//   WexTesting::LogindMock logind;
//   logind.emitManagerSignal("PrepareForSleep", "[<false>]");
//   EXPECT_TRUE(logind.stop());

#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <string>

namespace WexTesting {

class LogindMock {
public:
    // Throws std::runtime_error when logind does not answer in time.
    LogindMock();

    // Emits org.freedesktop.login1.Manager.<member> with one Boolean
    // (arguments in GVariant text: "[<true>]").
    void emitManagerSignal(const std::string& member, const std::string& arguments) const;
    // Ends the system bus; true when everything on it ended with it.
    bool stop() { return bus_.stop(); }

private:
    TemporaryFolder folder_;
    PrivateSessionBus bus_{folder_.path(), "", BusKind::system};
    DBusMock logind_{"logind", "{}", BusKind::system};
};

} // namespace WexTesting
