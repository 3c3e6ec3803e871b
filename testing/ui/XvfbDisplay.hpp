#pragma once

// A display of a test's own: Xvfb with GLX (OpenGL through Mesa's software
// rasteriser, as a desktop without a graphics card has it), on a display
// number the server picks itself (choosing one first races other tests
// starting a server). The server and what it started end with the object.
//
//   if (!WexTesting::XvfbDisplay::available()) GTEST_SKIP() << "no Xvfb on this machine";
//   const WexTesting::XvfbDisplay display;
//   ASSERT_FALSE(display.name().empty());
//   WexTesting::ScopedEnvironment environment;
//   display.prepareChild(environment, runtime.path().string());
//   const auto child = WexTesting::runTestInChild("Suite.ChildHalf", 60s);

#include <string>
#include <sys/types.h>

namespace WexTesting {

class ScopedEnvironment;

class XvfbDisplay {
public:
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // Whether this machine has Xvfb.
    static bool available();
    // ":N", or empty when the server did not start or said no display.
    const std::string& name() const { return name_; }
    // What a child test program needs to draw on this display as a desktop
    // does: the xcb platform and the renderer its application object chooses
    // (not the test kit's offscreen and software ones), Mesa's software
    // rasteriser, `runtime` as its runtime folder, and no leak report for
    // the allocations the GL driver keeps to the end.
    void prepareChild(ScopedEnvironment& environment, const std::string& runtime) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace WexTesting
