// Address texts come from settings files and peers: every parser must take any bytes, and what
// it accepts must come out in the normal form and agree with the other routines.
#include "net/sockets/svSockProcs.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckAddress(std::string_view text) {
    const std::string normal = NormalizeIPv4(text);
    Require(IsIPv4(text) == !normal.empty());
    Require(SameIPv4(text, text) == !normal.empty());
    std::uint32_t value = 1;
    Require(IPv4ToInt(text, value) == !normal.empty());
    if (normal.empty()) {
        Require(value == 0);
        return;
    }
    Require(IntToIPv4(value) == normal);
    Require(NormalizeIPv4(normal) == normal);
    Require(IsIPv4OrNumber(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CheckAddress(input);

    // Two lines: an address and a mask or a second address.
    const std::size_t newline = input.find('\n');
    const std::string_view first = input.substr(0, newline);
    const std::string_view second = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    CheckAddress(first);

    std::string masked;
    if (ApplyIPv4Mask(first, second, masked)) Require(IsIPv4(masked));
    (void)SameIPv4Subnet(first, first, second);

    std::string low, high;
    if (ParseIPv4Range(input, low, high)) {
        Require(IsIPv4(low) && IsIPv4(high));
        Require(IPv4InRange(low, low, high) && IPv4InRange(high, low, high));
    }
    (void)IPv4InRange(first, second, input);
    return 0;
}
