#include "platform/keychain/Keychain.hpp"

#include <cstdio>

namespace platform::keychain {

std::shared_ptr<Store> defaultStore() {
    static const std::shared_ptr<Store> store = [] {
        if (auto secretService = makeSecretServiceStore()) return secretService;
        const auto folder = defaultFileStoreFolder();
        std::fprintf(stderr, "warning: no Secret Service on the session bus: keychain items are kept as files in %s\n",
                     folder.c_str());
        return makeFileStore(folder);
    }();
    return store;
}

} // namespace platform::keychain
