/*
 * Starts an X server as a child process, learns its display number from its output and stops it on
 * destruction. A failed start leaves the name empty instead of throwing, so callers check the name
 * before preparing a child's environment.
 */
#include "testing/ui/XvfbDisplay.hpp"

#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"

#include <filesystem>
#include <signal.h>
#include <unistd.h>

namespace WexTesting {

namespace {
constexpr const char* kServer = "/usr/bin/Xvfb";
}

bool XvfbDisplay::available() { return std::filesystem::exists(kServer); }

XvfbDisplay::XvfbDisplay() {
    if (!available()) return;
    // With -displayfd 1 the server writes its chosen number to standard output, the stream read
    // below.
    auto server = spawnWithOutput({kServer, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                   "+extension", "GLX"},
                                  /*ownProcessGroup=*/true);
    pid_ = server.pid;
    if (pid_ < 0) return;
    const auto number = readOutput(server.output, std::chrono::seconds(30), /*firstLineOnly=*/true);
    ::close(server.output);
    // A first line of 99 makes the name ":99".
    if (number && !number->empty()) name_ = ":" + *number;
}

void XvfbDisplay::prepareChild(ScopedEnvironment& environment, const std::string& runtime) const {
    environment.set("WEXLO_UI_TEST_CHOOSES_PLATFORM", "1");
    environment.set("WEXLO_UI_TEST_CHOOSES_RENDERER", "1");
    // The test kit sets these two variables in its own process, and a child would inherit them.
    environment.set("QT_QPA_PLATFORM", std::nullopt);
    environment.set("QT_QUICK_BACKEND", std::nullopt);
    environment.set("WAYLAND_DISPLAY", std::nullopt);
    environment.set("DISPLAY", name_);
    environment.set("LIBGL_ALWAYS_SOFTWARE", "1");
    environment.set("XDG_RUNTIME_DIR", runtime);
    // The GL driver, loaded at run time, keeps allocations that the leak
    // check reports without a module to suppress them by.
    environment.set("ASAN_OPTIONS", "detect_leaks=0");
}

XvfbDisplay::~XvfbDisplay() {
    // Without a server the negated pid would be 1, another process altogether; otherwise it
    // addresses the server's whole group.
    if (pid_ < 0) return;
    ::kill(-pid_, SIGTERM);
    waitForExit(pid_, std::chrono::seconds(10));
}

} // namespace WexTesting
