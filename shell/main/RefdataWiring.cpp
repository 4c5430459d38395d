#include "shell/main/RefdataWiring.h"

#include <memory>

#include "refdata/share/ShareListMaker.h"

namespace {

// The registrations while the client runs; the user-interface thread alone touches it.
std::unique_ptr<TShareListMaker>& ShareListMaker() {
    static std::unique_ptr<TShareListMaker> maker;
    return maker;
}

}  // namespace

void InstallRefdataWiring(bool on) {
    if (on)
        ShareListMaker() = std::make_unique<TShareListMaker>();
    else
        ShareListMaker().reset();
}
