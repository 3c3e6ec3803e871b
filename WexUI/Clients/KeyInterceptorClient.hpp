#pragma once

// The helper's client of the media-key tap (KeyInterceptor). The tap is not
// built yet; invalidate() is where its connection will be ended when the
// helper terminates, and does nothing until then.

namespace WexUI {

class KeyInterceptorClient {
public:
    virtual ~KeyInterceptorClient() = default;
    // Ends the connection to the tap (the helper terminates).
    virtual void invalidate() {}
};

} // namespace WexUI
