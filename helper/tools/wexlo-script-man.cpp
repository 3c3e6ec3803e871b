// Writes wexlo-script(1) to the file named, at build time.

#include "helper/tools/WexloScriptVerbs.hpp"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wexlo-script-man OUTPUT\n";
        return 64;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << WexloHelper::wexloScriptManPage();
    out.close();
    return out ? 0 : 1;
}
