/*
 * Pairs a device-access test, run anew on each call with the options captured here, with a
 * preflight answer that is a constant.
 */
#include "media-key-tap/KeyInterceptorTrust.hpp"

namespace KeyInterceptor {

std::int32_t keyinterceptor_tcc_accessibility_preflight() { return -1; }

KeyInterceptorTrust KeyInterceptorTrust::system(platform::inputtap::EvdevTapOptions options) {
    return KeyInterceptorTrust{
        [options = std::move(options)](bool) { return platform::inputtap::EvdevTapFactory::hasAccess(options); },
        &keyinterceptor_tcc_accessibility_preflight};
}

} // namespace KeyInterceptor
