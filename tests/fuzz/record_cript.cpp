// Records arrive from the network: whatever their bytes claim, the three message routines
// decipher them under an authorised context or refuse them. A result is a record no longer
// than 65535 bytes whose `len` lies inside it, with the routine's flag cleared; nothing is read outside the input,
// and a refused record stays whole with its owner where the routine leaves it to the caller.
//
// The input is the record; each routine gets it with its own flag set.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tests/fuzz/FuzzLog.h"
#include "platform/Clock.h"
#include "tests/session/AutorizeFixtures.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

void RequireResult(const PMessageRecord& out, std::uint8_t flag) {
    if (!out) return;
    Require(out->Size() >= kMsgHeaderLen && out->Size() <= kMsgMaxLen);
    Require(out->len() >= kMsgHeaderLen && out->len() <= out->Size());
    Require((out->flags() & flag) == 0);
}

struct Setup {
    Setup() {
        FuzzQuietLog();
        // The routines pause between their nine attempts: time moves on at once.
        clock.emplace();
        clock->SetJumpToDeadlines(true);
        cache.emplace();
    }
    std::optional<ManualClock> clock;
    std::optional<autorizefixtures::AuthorisedCache> cache;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Setup* setup = [] {
        auto* made = new Setup;  // lives as long as the process
        // The engine keeps its key folders in the temporary folder while its contexts live: at
        // the end of the run the cache's contexts go, and with them their folders.
        static Setup* const ending = made;
        std::atexit([] { ending->cache.reset(); });
        return made;
    }();
    if (size < 2 || size > kMsgMaxLen) return 0;
    autorizefixtures::AuthorisedCache& a = *setup->cache;
    Ttautorize_work_cesh_item* item = a.item.get();
    const auto with = [&](std::uint8_t flag) {
        auto r = std::make_unique<TMessageRecord>(data, size);
        r->set_flags(static_cast<std::uint8_t>(r->flags() | flag));
        return r;
    };

    PMessageRecord whole = with(MSG_FLAG_CRIPT_ALL);
    const PMessageRecord out = t_message_set_cript('2', whole, item, item->option_bits);
    RequireResult(out, MSG_FLAG_CRIPT_ALL);
    Require(out ? !whole : whole && whole->Size() == size);

    RequireResult(t_message_set_cript3('2', with(MSG_FLAG_CRIPT_DATA), item, item->option_bits), MSG_FLAG_CRIPT_DATA);

    const PMessageRecord body = with(MSG_FLAG_CRIPT_TELO);
    RequireResult(
        a.cache.t_message_set_cript_telo('2', *body, "00112233445566778899AABBCCDDEEFF", item->option_bits, nullptr),
        MSG_FLAG_CRIPT_TELO);
    Require(body->Size() == size);
    return 0;
}
