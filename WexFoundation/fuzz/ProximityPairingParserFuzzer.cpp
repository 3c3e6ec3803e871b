// Feeds arbitrary manufacturer data to the proximity-pairing parser: every
// operation must stay inside the buffer and leave the records untouched when
// it refuses.

#include "WexFoundation/Device/WCProximityPairingParser.hpp"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace WexFoundation;
    // A heap copy of exactly the input size, so any read past it is caught.
    const std::vector<std::uint8_t> bytes(data, data + size);
    const WCProximityPairingParser parser;

    ppairmfg record;
    record.bytes.fill(0xA5);
    const ppairmfg untouched = record;
    std::size_t length = 0;
    if (parser.parseMFGData(bytes, &record, &length)) {
        if (length == 0 || length + 4 > size) std::abort();
        (void)record.debugDescription();
    } else if (!(record == untouched)) {
        std::abort();
    }

    casemfg caseRecord;
    caseRecord.bytes.fill(0xA5);
    const casemfg untouchedCase = caseRecord;
    if (!parser.parseChargingCaseData(bytes, &caseRecord) && !(caseRecord == untouchedCase)) std::abort();
    caseRecord = untouchedCase;
    if (!parser.parseChargingCaseFindMyData(bytes, &caseRecord) && !(caseRecord == untouchedCase)) std::abort();
    return 0;
}
