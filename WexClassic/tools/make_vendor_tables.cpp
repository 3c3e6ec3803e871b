// Writes WexClassic's two vendor files from Debian's data:
//   make_vendor_tables bluetooth <out.json>          Bluetooth SIG company identifiers from libbluetooth
//   make_vendor_tables usb <usb.ids> <out.json>      USB vendor identifiers from the usb.ids list
// Both files are JSON arrays of {"code": n, "name": ...} (Bluetooth) or
// {"hexCode": "05ac", "name": ...} (USB), in identifier order.

#include "WexBase/Value.hpp"
#include "WexBase/ValueJSON.hpp"

#include <bluetooth/bluetooth.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

using WexBase::Value;

bool isHexadecimal(std::string_view text) {
    for (const unsigned char c : text) {
        if (!std::isxdigit(c)) return false;
    }
    return !text.empty();
}

Value bluetoothVendors() {
    Value::Array entries;
    for (int id = 0; id <= 0xFFFF; ++id) {
        const std::string name = bt_compidtostr(id);
        if (name == "not assigned") continue;
        entries.push_back(Value::Dictionary{{"code", id}, {"name", name}});
    }
    return entries;
}

// Vendor lines are four hexadecimal digits, two blanks and the name, at the
// start of a line; product lines are indented; the device classes and the
// other lists that follow the vendors begin with "C ".
Value usbVendors(std::istream& list) {
    Value::Array entries;
    std::string line;
    while (std::getline(list, line)) {
        if (line.rfind("C ", 0) == 0) break;
        if (line.size() < 7 || !isHexadecimal(std::string_view(line).substr(0, 4)) || line.compare(4, 2, "  ") != 0) {
            continue;
        }
        entries.push_back(Value::Dictionary{{"hexCode", line.substr(0, 4)}, {"name", line.substr(6)}});
    }
    return entries;
}

int write(const Value& entries, const char* path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << WexBase::ValueJSON::write(entries, WexBase::JSONWriteOptions::foundationEncoder(
                                                  WexBase::JSONWriteOptions::Layout::pretty));
    return out.good() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string_view mode = argc > 1 ? argv[1] : "";
        if (mode == "bluetooth" && argc == 3) return write(bluetoothVendors(), argv[2]);
        if (mode == "usb" && argc == 4) {
            std::ifstream list(argv[2]);
            if (!list) {
                std::cerr << "make_vendor_tables: cannot read " << argv[2] << "\n";
                return 1;
            }
            return write(usbVendors(list), argv[3]);
        }
        std::cerr << "usage: make_vendor_tables bluetooth <out.json> | usb <usb.ids> <out.json>\n";
    } catch (const std::exception& error) {
        std::cerr << "make_vendor_tables: " << error.what() << "\n";
    }
    return 1;
}
