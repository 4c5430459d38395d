// The secure socket protocol's packets and keys: a packet of four fields saved and loaded,
// the same enciphered and deciphered under an RC4 session key, and the asymmetric work of a
// handshake (RSA-2048 key generation, signing and verifying; a Diffie-Hellman-2048
// agreement of both peers).
#include <benchmark/benchmark.h>

#include "crypto/acCryptClasses.h"
#include "crypto/ecm/ecmCSP.h"
#include "crypto/ecm/mxDataPacket.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Each of the four fields carries the same payload, so size is the length of one field, not of the
// packet: 4096 gives 16384 bytes of field data before names and framing.
T_TransportDataPacket FourFields(std::size_t size) {
    T_TransportDataPacket p;
    const std::string data(size, 'd');
    for (const char* name : {"userid", "action", "requid", "data"})
        p.AddField(name, data.data(), static_cast<std::int32_t>(data.size()));
    return p;
}

// Only PROV_RSA_FULL selects MS_STRONG_PROV; any other type falls to MS_ENH_DSS_DH_PROV, so a
// further provider type needs its own case here.
template <class T>
std::unique_ptr<T> Context(std::uint32_t type, std::uint32_t spec) {
    return TCSPBaseContext::Create<T>("", type == PROV_RSA_FULL ? MS_STRONG_PROV : MS_ENH_DSS_DH_PROV, type, spec, "",
                                      false, true);
}

void BM_PacketSaveLoad(benchmark::State& state) {
    const T_TransportDataPacket p = FourFields(static_cast<std::size_t>(state.range(0)));
    std::string image;
    for (auto _ : state) {
        p.SaveToStream(&image);
        T_TransportDataPacket back;
        if (!back.LoadFromStream(&image, 4)) std::abort();
        // Keeps the compiler from discarding the loaded packet, which nothing else reads.
        benchmark::DoNotOptimize(back);
    }
    // Counts the saved image once per iteration, although each iteration both writes and reads it.
    // The image is declared outside the loop so that its size is still known here.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(image.size()));
}
BENCHMARK(BM_PacketSaveLoad)->Arg(100)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_PacketEncryptDecryptRC4(benchmark::State& state) {
    const T_TransportDataPacket p = FourFields(static_cast<std::size_t>(state.range(0)));
    auto a = Context<TCSPCrypContext>(PROV_RSA_FULL, AT_KEYEXCHANGE);
    auto b = Context<TCSPCrypContext>(PROV_RSA_FULL, AT_KEYEXCHANGE);
    // Both contexts get the same text because b must decipher what a enciphered. This runs before
    // the loop, so making the keys is not timed.
    if (!a->GenSessionKey("bench") || !b->GenSessionKey("bench")) std::abort();
    std::string stream;
    for (auto _ : state) {
        if (!EncryptDataPacket(p, &stream, *a)) std::abort();
        T_TransportDataPacket back;
        if (!DecryptDataPacket(back, stream.data(), static_cast<std::int32_t>(stream.size()), 4, *b)) std::abort();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_PacketEncryptDecryptRC4)->Arg(100)->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20);

void BM_Rsa2048KeyGeneration(benchmark::State& state) {
    // One context serves all iterations, which keeps opening the provider out of the key
    // generation time.
    auto c = Context<TCSPSignContext>(PROV_RSA_FULL, AT_SIGNATURE);
    for (auto _ : state)
        if (!c->CreateUserKey(2048)) std::abort();
}
BENCHMARK(BM_Rsa2048KeyGeneration)->Unit(benchmark::kMillisecond);

void BM_Rsa2048Sign(benchmark::State& state) {
    auto c = Context<TCSPSignContext>(PROV_RSA_FULL, AT_SIGNATURE);
    if (!c->CreateUserKey(2048)) std::abort();
    std::string sig;
    for (auto _ : state)
        if (!c->SignData("user{A3C5E7F9-1B2D-4F60-8A9C-0D2E4F6A8B1C}", sig)) std::abort();
}
BENCHMARK(BM_Rsa2048Sign)->Unit(benchmark::kMicrosecond);

void BM_Rsa2048Verify(benchmark::State& state) {
    auto c = Context<TCSPSignContext>(PROV_RSA_FULL, AT_SIGNATURE);
    auto v = Context<TCSPSignContext>(PROV_RSA_FULL, AT_SIGNATURE);
    std::string sig;
    const std::string text = "user{A3C5E7F9-1B2D-4F60-8A9C-0D2E4F6A8B1C}";
    // The order matters: the key must exist before it can sign or its public blob be handed over.
    // The verifier receives only that public half, as a remote peer would.
    if (!c->CreateUserKey(2048) || !c->SignData(text, sig) || !v->ImportKeyFromData(c->PublicKeyBlob)) std::abort();
    for (auto _ : state)
        if (!v->VerifyData(text, sig)) std::abort();
}
BENCHMARK(BM_Rsa2048Verify)->Unit(benchmark::kMicrosecond);

// Both peers' side of the handshake, the client's key made beforehand: the server's key in
// the client's group, and the agreed session key at each end.
void BM_DiffieHellman2048Agreement(benchmark::State& state) {
    auto client = Context<TCSPCrypContext>(PROV_DSS_DH, CALG_DH_EPHEM);
    std::string p, g, x;
    // The group (p and g) and the public value x are read once, after the client's key exists, and
    // feed every iteration.
    if (!client->CreateUserKey(2048) || !client->GetKeyPValue(&p) || !client->GetKeyGValue(&g) ||
        !client->GetKeyPublicKey(&x))
        std::abort();
    for (auto _ : state) {
        // A fresh server context per iteration means that opening the provider is part of the
        // measured time.
        auto server = Context<TCSPCrypContext>(PROV_DSS_DH, CALG_DH_EPHEM);
        std::string reply;
        // The chain runs left to right and stops at the first failure. The server's key is
        // generated only once p and g are set, and its public value must be in reply before the
        // client can agree on the session key.
        if (!server->GenEmptyKey(2048) || !server->SetKeyPValue(p) || !server->SetKeyGValue(g) ||
            !server->AssignKeyXValue() || !server->GetKeyPublicKey(&reply) || !server->GenDHSessionKey(&x) ||
            !client->GenDHSessionKey(&reply))
            std::abort();
    }
}
BENCHMARK(BM_DiffieHellman2048Agreement)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
