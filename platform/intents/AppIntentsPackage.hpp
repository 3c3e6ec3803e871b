#pragma once

// A module's package of app intents. A program serves the intents of its own
// package and of every package that package includes, so a library's intents
// reach users only through a program whose package lists the library's.

#include <string_view>
#include <vector>

namespace platform::intents {

class AppIntentsPackage {
public:
    virtual ~AppIntentsPackage() = default;
    // The package's name, for logs.
    virtual std::string_view name() const = 0;
    // The packages whose intents this one serves as well, in order.
    virtual std::vector<const AppIntentsPackage*> includedPackages() const { return {}; }
};

} // namespace platform::intents
