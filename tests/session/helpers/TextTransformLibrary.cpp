// A stand-in for the optional text-transform library of the remote-log server, for the tests of
// its loader: both functions take two zeros, a zero-terminated text and a buffer of at least its
// size, write the text moved by one character code up (E) or down (D) and answer 1; anything
// but two zeros first answers 0 and writes nothing.

#include <cstdint>
#include <cstring>

namespace {

std::uint8_t Move(int a, int b, const void* data, void* buffer, int by) {
    if (a != 0 || b != 0 || !data || !buffer) return 0;
    const char* in = static_cast<const char*>(data);
    char* out = static_cast<char*>(buffer);
    const std::size_t n = std::strlen(in);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(in[i] + by);
    out[n] = '\0';
    return 1;
}

}  // namespace

extern "C" std::uint8_t xpC32E(int a, int b, void* data, void* buffer) { return Move(a, b, data, buffer, 1); }
extern "C" std::uint8_t xpC32D(int a, int b, void* data, void* buffer) { return Move(a, b, data, buffer, -1); }
