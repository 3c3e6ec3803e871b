#pragma once

// The helper's client of the media-key tap (KeyInterceptor), as the delegate
// ends it when the helper terminates. The helper's runtime gives one over its
// KeyInterceptorHost; this base does nothing.

namespace WexUI {

class KeyInterceptorClient {
public:
    virtual ~KeyInterceptorClient() = default;
    // Ends the connection to the tap (the helper terminates).
    virtual void invalidate() {}
};

} // namespace WexUI
