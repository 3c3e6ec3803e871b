#include "WexUI/Coordinator/WexServicesCoordinator.hpp"

namespace WexUI {

WexServicesCoordinator::WexServicesCoordinator(Options options) : feeds_(std::move(options)) {}

WexServicesCoordinator::~WexServicesCoordinator() { (void)stop(); }

void WexServicesCoordinator::start() {
    if (started_) return;
    started_ = true;
    feeds_.start();
}

bool WexServicesCoordinator::stop() { return feeds_.stop(); }

} // namespace WexUI
