/*
 * Turns binding result codes into Russian messages and keeps the path of OpenSSL's random seed
 * file. The engine's own words are held per thread and join only the message for an engine
 * failure. The seed path is shared by all threads under one mutex, and both path functions need
 * the binding loaded first.
 */
#include "crypto/acPGPUtils.h"

#include "crypto/acPGPCore.h"

#include <openssl/rand.h>

#include <mutex>

namespace {

// Per thread, so the message must be asked for on the thread that stored the text.
thread_local std::string t_engineText;

struct SeedFile {
    std::mutex lock;  // the monitor sets the file while contexts may draw random bytes
    std::string path;
};

SeedFile& Seed() {
    static SeedFile seed;
    return seed;
}

}  // namespace

std::string PGPErrorText(PGPError code) {
    switch (code) {
        case kPGPError_EngineMissing: return "Программа OpenPGP не найдена";
        case kPGPError_BadParams: return "Неверные параметры";
        case kPGPError_OutOfMemory: return "Недостаточно памяти";
        case kPGPError_OutputTooLarge: return "Результат длиннее допустимого";
        case kPGPError_BadPassphrase: return "Неверная парольная фраза";
        case kPGPError_KeyNotFound: return "Ключ не найден";
        case kPGPError_CorruptData: return "Данные повреждены или не являются данными OpenPGP";
        case kPGPError_EngineFailed:
            return t_engineText.empty() ? "Ошибка программы OpenPGP" : "Ошибка программы OpenPGP: " + t_engineText;
        case kPGPError_UnknownAlgorithm: return "Алгоритм не поддерживается";
        case kPGPError_FileOpFailed: return "Ошибка работы с файлом";
        // Success (0) and unlisted codes give an empty string.
        default: return {};
    }
}

void PGPSetEngineErrorText(const std::string& text) { t_engineText = text; }

PGPError PGPGetRandSeedPath(std::string& path) {
    path.clear();
    if (!PGPLoaded()) return kPGPError_EngineMissing;
    SeedFile& s = Seed();
    std::lock_guard guard(s.lock);
    if (!s.path.empty()) {
        path = s.path;
        return kPGPError_NoErr;
    }
    char buf[4096];
    // OpenSSL's default name is not stored, so it is worked out again until a path is set.
    if (!RAND_file_name(buf, sizeof buf)) return kPGPError_FileOpFailed;
    path = buf;
    return kPGPError_NoErr;
}

PGPError PGPSetRandSeedPath(const std::string& path) {
    if (!PGPLoaded()) return kPGPError_EngineMissing;
    if (path.empty()) return kPGPError_BadParams;
    SeedFile& s = Seed();
    std::lock_guard guard(s.lock);
    // A seed saved earlier adds to the generator's state; a missing one is no error.
    RAND_load_file(path.c_str(), -1);
    // Loading came first because this overwrites the file; on failure the earlier path stays in
    // force.
    if (RAND_write_file(path.c_str()) <= 0) return kPGPError_FileOpFailed;
    s.path = path;
    return kPGPError_NoErr;
}
