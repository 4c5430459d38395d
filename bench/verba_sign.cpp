// Verba signatures of 200-byte texts through the entry points (VerbaSignBuffer,
// VerbaVerifyBuffer with VerbaFreeResult) beside the same GOST R 34.10-2012 (256) signing and
// verification with the GOST R 34.11-2012 (256) hash through the bare OpenSSL EVP calls over
// the GOST engine, in one run, with one key pair made in a temporary folder (removed at the end).
//
// Goal: each at most 1.2 times the bare calls' time. Every case runs five times, the runs of all
// cases interleaved at random; the summary compares the medians of the runs, and the fastest
// runs beside them, which tell the work from the waiting on a loaded machine.

// ENGINE is deprecated in OpenSSL 3 but is the only way the GOST package is used.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <benchmark/benchmark.h>

#include "bench/BenchSpread.h"
#include "crypto/VerbaDefs.h"
#include "crypto/VerbaGost.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRepetitions = 5;
constexpr char kKey[] = "0012BENCHM34";

struct Setup {
    std::filesystem::path folder;
    std::string text = std::string(200, 'x');
    std::string signedText;  // text and its block
    EVP_PKEY* privateKey = nullptr;
    EVP_PKEY* publicKey = nullptr;
    ENGINE* engine = nullptr;
    const EVP_MD* md = nullptr;
    unsigned char signature[kVerbaGostSignatureSize] = {};
};

EVP_PKEY* ReadPem(const std::string& file, bool priv) {
    FILE* f = std::fopen(file.c_str(), "r");
    if (!f) return nullptr;
    EVP_PKEY* key =
        priv ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    return key;
}

// Made by the first case that runs; released by main.
std::unique_ptr<Setup> gSetup;

Setup& TheSetup() {
    if (!gSetup) {
        gSetup = std::make_unique<Setup>();
        Setup& n = *gSetup;
        std::string folder = (std::filesystem::temp_directory_path() / "verba_sign.XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        n.folder = folder;
        const std::string privateDir = (n.folder / "private").string();
        const std::string publicDir = (n.folder / "public").string();
        std::filesystem::create_directory(privateDir);
        std::filesystem::create_directory(publicDir);
        std::string error;
        if (!VerbaMakeKeyPair(privateDir, publicDir, kKey, error) || VerbaInit(privateDir, publicDir) != kVerbaOk) {
            std::fprintf(stderr, "verba_sign: %s\n", error.c_str());
            std::abort();
        }
        for (std::size_t i = 0; i < n.text.size(); ++i) n.text[i] = static_cast<char>('A' + i % 26);
        n.signedText = n.text + std::string(kVerbaSignatureSize, '\0');
        if (VerbaSignBuffer(n.signedText, n.text.size(), kKey) != kVerbaOk) std::abort();
        n.engine = cryptoapi_detail::GostEngine();
        n.md = ENGINE_get_digest(n.engine, NID_id_GostR3411_2012_256);
        n.privateKey = ReadPem(VerbaPrivateKeyFile(privateDir, kKey), true);
        n.publicKey = ReadPem(VerbaPublicKeyFile(publicDir, kKey), false);
        if (!n.md || !n.privateKey || !n.publicKey) std::abort();
        std::copy_n(
            reinterpret_cast<const unsigned char*>(n.signedText.data()) + n.text.size() + kVerbaBlockSignatureAt,
            kVerbaGostSignatureSize, n.signature);
    }
    return *gSetup;
}

void BM_SignVerba(benchmark::State& state) {
    Setup& s = TheSetup();
    std::string buffer;
    for (auto _ : state) {
        buffer = s.text;
        buffer.append(kVerbaSignatureSize, '\0');
        if (VerbaSignBuffer(buffer, s.text.size(), kKey) != kVerbaOk) state.SkipWithError("VerbaSignBuffer");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SignBare(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char sig[kVerbaGostSignatureSize];
        std::size_t len = sizeof sig;
        if (EVP_DigestSignInit(ctx, nullptr, s.md, s.engine, s.privateKey) != 1 ||
            EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size()) != 1)
            state.SkipWithError("EVP_DigestSign");
        EVP_MD_CTX_free(ctx);
        benchmark::DoNotOptimize(sig);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VerifyVerba(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        TVerbaSignResult* result = nullptr;
        std::uint8_t count = 0;
        if (VerbaVerifyBuffer(s.signedText, count, result) != kVerbaOk || !result || result->state != kVerbaStateGood)
            state.SkipWithError("VerbaVerifyBuffer");
        VerbaFreeResult(result);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_VerifyBare(benchmark::State& state) {
    Setup& s = TheSetup();
    for (auto _ : state) {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        if (EVP_DigestVerifyInit(ctx, nullptr, s.md, s.engine, s.publicKey) != 1 ||
            EVP_DigestVerify(ctx, s.signature, sizeof s.signature,
                             reinterpret_cast<const unsigned char*>(s.text.data()), s.text.size()) != 1)
            state.SkipWithError("EVP_DigestVerify");
        EVP_MD_CTX_free(ctx);
    }
    state.SetItemsProcessed(state.iterations());
}

#define CASE(f) BENCHMARK(f)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)
CASE(BM_SignVerba);
CASE(BM_SignBare);
CASE(BM_VerifyVerba);
CASE(BM_VerifyBare);

}  // namespace

int main(int argc, char** argv) {
    SpreadReporter reporter;
    RunInterleaved(argc, argv, reporter);
    std::printf(
        "\n200-byte texts; median of %d runs (fastest in brackets), Verba entry points against bare EVP calls "
        "(goal: at most 1.2):\n",
        kRepetitions);
    for (const char* c : {"Sign", "Verify"}) {
        const std::string verba = std::string("BM_") + c + "Verba";
        const std::string bare = std::string("BM_") + c + "Bare";
        if (!reporter.Has(verba) || !reporter.Has(bare)) continue;
        const double v = reporter.Median(verba).real, b = reporter.Median(bare).real;
        const double vBest = reporter.Best(verba).real, bBest = reporter.Best(bare).real;
        const double ratio = v / b;
        std::printf("  %-7s %8.0f/s (%.0f) against %8.0f/s (%.0f): %.3f (%.3f)%s\n", c, 1 / v, 1 / vBest, 1 / b,
                    1 / bBest, ratio, vBest / bBest, ratio <= 1.2 ? "" : "  above the goal");
    }
    benchmark::Shutdown();
    if (gSetup) {
        VerbaDone();
        EVP_PKEY_free(gSetup->privateKey);
        EVP_PKEY_free(gSetup->publicKey);
        std::error_code ec;
        std::filesystem::remove_all(gSetup->folder, ec);
    }
    return 0;
}
