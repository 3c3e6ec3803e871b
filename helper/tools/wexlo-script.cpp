// wexlo-script: see helper/tools/WexloScriptTool.hpp.

#include "helper/tools/WexloScriptTool.hpp"

#include <iostream>

int main(int argc, char** argv) {
    // Skips argv[0], the program name; the tool's result becomes the exit status.
    return WexloHelper::runWexloScriptTool(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
