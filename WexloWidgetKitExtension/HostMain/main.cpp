// wexlo-widgets --dump <kind> <family> [--config JSON]: builds the widget
// host's runtime, asks the widget for its timeline (through the helper, as
// the placed widget would) and prints its entry and reload policy as one
// JSON object. Ends with status 2 and a message for bad arguments.

#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"

#include "WexBase/ValueJSON.hpp"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace WexloWidgetKitExtension;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] != "--dump") {
        std::cerr << "usage: wexlo-widgets --dump <kind> <family> [--config JSON]\n";
        return 2;
    }
    try {
        const auto request = WidgetDumpRequest::parse({arguments.begin() + 1, arguments.end()});
        WidgetHostRuntime runtime;
        std::cout << WexBase::ValueJSON::write(dumpWidget(request), {WexBase::JSONWriteOptions::Layout::pretty}) << std::endl;
    } catch (const WidgetDumpError& error) {
        std::cerr << "wexlo-widgets: " << error.errorDescription() << '\n';
        return 2;
    }
    return 0;
}
