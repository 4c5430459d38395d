// Test helper for the two-process tests of the single-instance guard: takes the guard of
// its own program file. With the argument "hold" it prints "HELD" and keeps the guard
// until its standard input closes (or it is killed); otherwise it prints "OK" and ends.
// A refused start prints "REFUSED " and the message and exits with 1.
#include "foundation/StartParams.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string message;
    if (!SingleInstanceCheck(message)) {
        std::printf("REFUSED %s\n", message.c_str());
        return 1;
    }
    if (argc > 1 && std::string(argv[1]) == "hold") {
        std::printf("HELD\n");
        std::fflush(stdout);
        char buffer[64];
        while (::read(0, buffer, sizeof buffer) > 0) {}
    } else {
        std::printf("OK\n");
    }
    SingleInstanceDone();
    return 0;
}
