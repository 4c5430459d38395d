#include "crypto/VerbaDefs.h"

std::int16_t VerbaInit(const std::string&, const std::string&) { return kVerbaNoEngine; }

std::int16_t VerbaDone() { return kVerbaNoEngine; }

std::int16_t VerbaSignFile(const std::string&, int, const std::string&) { return kVerbaNoEngine; }

std::int16_t VerbaVerifyFile(const std::string&, int, TVerbaSignResult*& result, std::uint8_t& count) {
    result = nullptr;
    count = 0;
    return kVerbaNoEngine;
}

std::int16_t VerbaStripFile(const std::string&, int) { return kVerbaNoEngine; }

std::int16_t VerbaSignBuffer(std::string&, std::size_t, const std::string&) { return kVerbaNoEngine; }

std::int16_t VerbaVerifyBuffer(std::string_view, std::uint8_t& count, TVerbaSignResult*& result) {
    count = 0;
    result = nullptr;
    return kVerbaNoEngine;
}

std::int16_t VerbaStripBuffer(std::string&, std::size_t&, int) { return kVerbaNoEngine; }

void VerbaFreeResult(TVerbaSignResult*& result) {
    delete result;
    result = nullptr;
}
