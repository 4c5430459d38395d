/*
 * Signs data by appending a fixed-size block that holds the key name, a GOST signature and a
 * checksum, and checks or removes such a block again, for files and for memory buffers. VerbaInit
 * opens the one process-wide engine with its two key folders and VerbaDone closes it; signing,
 * verifying and stripping in between answer "not open" otherwise. The file and buffer entry points
 * share SignData, Verify and Stripped, which find keys through FindKey and parse blocks through
 * ReadBlock. Failures are logged and come back as codes, while the verdict on a signature travels
 * in the result record.
 */
#include "crypto/VerbaDefs.h"

#include "crypto/VerbaFiles.h"
#include "crypto/VerbaGost.h"
#include "foundation/DebugLog.h"
#include "foundation/ThreadSafety.h"
#include "platform/TextCodec.h"

#include <zlib.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

namespace {

using KeyMap = std::map<std::string, VerbaKeyPtr, std::less<>>;

// While open is false, both folders are empty and both maps hold nothing: VerbaInit fills in the
// folders, LoadKey the maps, and VerbaDone empties them all together.
struct Engine {
    Mutex lock;  // the entry points may run on any thread; they share the process's one opening
    bool open GUARDED_BY(lock) = false;
    std::string privateFolder GUARDED_BY(lock);
    std::string publicFolder GUARDED_BY(lock);
    // Keys read so far in this opening, by key name.
    KeyMap privateKeys GUARDED_BY(lock);
    KeyMap publicKeys GUARDED_BY(lock);
};

// A local static is built on first use, and the language makes that safe when several threads
// arrive at once.
Engine& TheEngine() {
    static Engine engine;
    return engine;
}

void LogError(const char* place, const std::string& text) { WriteLog(1, 1, std::string(place) + ": " + text, "error"); }

// Takes no lock itself, and callers reach it after releasing theirs, so the log is not written
// while other threads wait for the engine.
std::int16_t NotOpen(const char* place) {
    LogError(place, "движок подписи Верба не открыт (нет вызова VerbaInit)");
    return kVerbaNotOpen;
}

// A snapshot: another thread may call VerbaDone as soon as the lock is released. It serves as an
// early answer before file reading; FindKey asks again under the lock that also covers the key
// lookup.
bool Opened() {
    Engine& e = TheEngine();
    MutexLock guard(e.lock);
    return e.open;
}

// Runs an entry point; one that fails on the way (out of memory) answers failed.
template <class Routine>
std::int16_t Guarded(const char* place, std::int16_t failed, Routine&& routine) {
    // The routine's own codes pass through unchanged; failed is used just for a std::exception,
    // which thus does not reach the caller.
    try {
        return routine();
    } catch (const std::exception& ex) {
        LogError(place, std::string("сбой: ") + ex.what());
        return failed;
    }
}

// Covers the bytes from the start of the block up to the checksum field, so it must be computed
// after all other fields are written. zlib returns an unsigned long, which can be wider than the
// 32 bits stored.
std::uint32_t BlockCrc(const unsigned char* block) {
    return static_cast<std::uint32_t>(crc32(0, block, static_cast<uInt>(kVerbaBlockCrcAt)));
}

// nameBytes is in code page 1251 and must be shorter than the name field, since the copy has no
// bound of its own and ReadBlock demands a closing zero; SignData passes a name that
// VerbaKeyNameError has accepted. The block starts as zeros, which supplies the name's padding and
// the spare bytes ReadBlock insists on.
std::string MakeBlock(std::string_view nameBytes, const unsigned char* signature) {
    unsigned char block[kVerbaSignatureSize] = {};
    std::memcpy(block, kVerbaBlockMagic, sizeof kVerbaBlockMagic);
    block[kVerbaBlockVersionAt] = kVerbaBlockVersion;
    std::memcpy(block + kVerbaBlockNameAt, nameBytes.data(), nameBytes.size());
    block[kVerbaBlockHashKindAt] = kVerbaHashGost2012_256;
    std::memcpy(block + kVerbaBlockSignatureAt, signature, kVerbaGostSignatureSize);
    const std::uint32_t crc = BlockCrc(block);
    // Lowest byte first, whatever the machine's own order: a checksum of 0x12345678 is stored as
    // 78 56 34 12.
    for (std::size_t i = 0; i < 4; ++i) block[kVerbaBlockCrcAt + i] = static_cast<unsigned char>(crc >> (8 * i));
    return std::string(reinterpret_cast<const char*>(block), sizeof block);
}

// nameBytes and signature point into the data given to ReadBlock, so they are valid just as long
// as that data; keyName is a copy of its own. The fields are to be used only after ReadBlock
// returned an empty text.
struct BlockRead {
    std::string_view nameBytes;  // code page 1251, without its zeros
    std::string keyName;         // UTF-8
    const unsigned char* signature = nullptr;
};

// Reads the block that ends data; empty, or why it cannot be read. Nothing outside data is read.
std::string ReadBlock(std::string_view data, BlockRead& out) {
    // Must come first: the block's address is counted back from the end and would fall before the
    // data if it were shorter. Data that is exactly one block passes, as a signature over nothing.
    if (data.size() < kVerbaSignatureSize)
        return "данные короче блока подписи (" + std::to_string(data.size()) + " байт)";
    const auto* b = reinterpret_cast<const unsigned char*>(data.data() + data.size() - kVerbaSignatureSize);
    if (std::memcmp(b, kVerbaBlockMagic, sizeof kVerbaBlockMagic) != 0) return "в конце данных нет блока подписи";
    // Tested before the checksum, so a block of another version is reported as such and not as
    // damaged.
    if (b[kVerbaBlockVersionAt] != kVerbaBlockVersion)
        return "неизвестная версия блока подписи " + std::to_string(b[kVerbaBlockVersionAt]);
    std::uint32_t crc = 0;
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of
    // 0x80 or more would not fit after moving 24 places.
    for (std::size_t i = 0; i < 4; ++i) crc |= static_cast<std::uint32_t>(b[kVerbaBlockCrcAt + i]) << (8 * i);
    if (crc != BlockCrc(b)) return "блок подписи повреждён: не сходится контрольная сумма";
    if (b[kVerbaBlockHashKindAt] != kVerbaHashGost2012_256)
        return "неизвестный вид хэша в блоке подписи " + std::to_string(b[kVerbaBlockHashKindAt]);
    // A matching checksum does not show that the spare bytes are zero, so they are tested
    // separately.
    for (std::size_t i = kVerbaBlockZeroAt; i < kVerbaBlockCrcAt; ++i)
        if (b[i] != 0) return "блок подписи повреждён: в запасных байтах не нули";
    const auto* name = reinterpret_cast<const char*>(b + kVerbaBlockNameAt);
    // strnlen stops at the field's end, so a name without a zero yields the full field length,
    // which the next line refuses.
    const std::size_t length = strnlen(name, kVerbaKeyNameField);
    if (length == kVerbaKeyNameField) return "имя ключа в блоке подписи без завершающего нуля";
    for (std::size_t i = length; i < kVerbaKeyNameField; ++i)
        if (name[i] != 0) return "имя ключа в блоке подписи не дополнено нулями";
    out.nameBytes = std::string_view(name, length);
    out.keyName = Cp1251ToUtf8(out.nameBytes);
    const std::string why = VerbaKeyNameError(out.keyName);
    if (!why.empty()) return "в блоке подписи " + why;
    out.signature = b + kVerbaBlockSignatureAt;
    return {};
}

// The key of a name, read from its folder on first use in this opening.
VerbaKeyRead LoadKey(Engine& e, bool priv, const std::string& name, VerbaKeyPtr& key, std::string& error)
    REQUIRES(e.lock) {
    // A key found here is not read from disk again, so a key file replaced while the engine is
    // open takes effect after VerbaDone and a new VerbaInit.
    KeyMap& keys = priv ? e.privateKeys : e.publicKeys;
    if (const auto it = keys.find(name); it != keys.end()) {
        key = it->second;
        return VerbaKeyRead::Ok;
    }
    const std::string file =
        priv ? VerbaPrivateKeyFile(e.privateFolder, name) : VerbaPublicKeyFile(e.publicFolder, name);
    const VerbaKeyRead read = priv ? VerbaReadPrivateKey(file, key, error) : VerbaReadPublicKey(file, key, error);
    // Failed reads are not remembered: a key file put in place later is found by the next call
    // without reopening.
    if (read == VerbaKeyRead::Ok) keys.emplace(name, key);
    if (read == VerbaKeyRead::Missing)
        error =
            std::string(priv ? "закрытый" : "открытый") + " ключ «" + name + "» не найден: нет файла «" + file + "»";
    return read;
}

// Kept apart from VerbaKeyRead so that an engine closed in the meantime is not reported as a key
// that cannot be used.
enum class Opening { Open, Closed };

// The key of a name when the engine is open.
Opening FindKey(bool priv, const std::string& name, VerbaKeyRead& read, VerbaKeyPtr& key, std::string& error) {
    // The open test and the lookup share one lock, so a key cannot be put into the maps after
    // VerbaDone has emptied them. The key file is also read under it, and other threads wait
    // meanwhile. The caller gets its own copy of the pointer and does the signing or verifying
    // without the lock. When Closed is returned, read and key are untouched.
    Engine& e = TheEngine();
    MutexLock guard(e.lock);
    if (!e.open) return Opening::Closed;
    read = LoadKey(e, priv, name, key, error);
    return Opening::Open;
}

// The signature block of data made with the private key of keyName.
std::int16_t SignData(const char* place, std::string_view data, const std::string& keyName, std::string& block) {
    std::string why = VerbaKeyNameError(keyName);
    if (!why.empty()) {
        LogError(place, why);
        return kVerbaBadArgument;
    }
    VerbaKeyRead read = VerbaKeyRead::Missing;
    VerbaKeyPtr key;
    if (FindKey(true, keyName, read, key, why) == Opening::Closed) return NotOpen(place);
    if (read != VerbaKeyRead::Ok) {
        LogError(place, why);
        return kVerbaKeyUnusable;
    }
    unsigned char signature[kVerbaGostSignatureSize];
    // The signature covers the data alone, not the block that will follow it. On failure, a
    // non-empty VerbaGostMissingText tells a missing GOST engine (kVerbaNoEngine) from a signing
    // that failed with the engine present (kVerbaEngineFailed).
    if (!VerbaGostSign(key.get(), data, signature)) {
        why = VerbaGostMissingText();
        LogError(place, "подпись ключом «" + keyName + "» не получена" + (why.empty() ? "" : ": " + why));
        return why.empty() ? kVerbaEngineFailed : kVerbaNoEngine;
    }
    block = MakeBlock(Utf8ToCp1251(keyName), signature);
    return kVerbaOk;
}

// The state of the signature that ends data; the record gets the signer's name when the block can be read.
std::uint8_t CheckSignature(const char* place, std::string_view data, TVerbaSignResult& record, bool& open) {
    BlockRead block;
    std::string why = ReadBlock(data, block);
    if (!why.empty()) {
        LogError(place, why);
        return kVerbaStateBad;
    }
    // Copied before the key is looked up, so the caller learns the signer's name even when the key
    // is missing or the signature is wrong.
    std::memcpy(record.keyName, block.nameBytes.data(), block.nameBytes.size());
    VerbaKeyRead read = VerbaKeyRead::Missing;
    VerbaKeyPtr key;
    // Closed here means VerbaDone ran after the caller's Opened test; the state returned next is
    // then discarded, as Verify answers "not open" instead.
    open = FindKey(false, block.keyName, read, key, why) == Opening::Open;
    if (!open) return kVerbaStateBad;
    // Covers a key file that exists but cannot be read as well as a missing one; the log tells
    // them apart.
    if (read != VerbaKeyRead::Ok) {
        LogError(place, why);
        return kVerbaStateNoKey;
    }
    // ReadBlock has established that data is at least one block long, so the subtraction cannot
    // wrap. A missing GOST engine also ends in kVerbaStateBad, with the reason added to the log.
    if (!VerbaGostVerify(key.get(), data.substr(0, data.size() - kVerbaSignatureSize), block.signature)) {
        why = VerbaGostMissingText();
        LogError(place, "подпись ключа «" + block.keyName + "» не верна" + (why.empty() ? "" : ": " + why));
        return kVerbaStateBad;
    }
    return kVerbaStateGood;
}

// kVerbaOk means that the check was carried out, not that the signature is good: a bad signature,
// an absent block or an unusable key is told by the record's state. The record is held by
// unique_ptr until the end, so an early return or an exception frees it and leaves count and
// result as the entry point cleared them.
std::int16_t Verify(const char* place, std::string_view data, std::uint8_t& count, TVerbaSignResult*& result) {
    if (!Opened()) return NotOpen(place);
    auto record = std::make_unique<TVerbaSignResult>();
    bool open = true;
    record->state = CheckSignature(place, data, *record, open);
    if (!open) return NotOpen(place);
    result = record.release();
    count = 1;
    return kVerbaOk;
}

// The length of data without the signature block that ends it.
std::int16_t Stripped(const char* place, std::string_view data, int limit, std::size_t& length) {
    if (!Opened()) return NotOpen(place);
    // The limit has no other effect: 1 and 5 both remove a single block, the last. Neither the
    // signature nor the key is checked, so a block with a wrong signature can be stripped too.
    if (limit < 1) {
        LogError(place, "предел " + std::to_string(limit) + " не позволяет снять подпись");
        return kVerbaBadArgument;
    }
    BlockRead block;
    const std::string why = ReadBlock(data, block);
    if (!why.empty()) {
        LogError(place, why);
        return kVerbaNoSignature;
    }
    length = data.size() - kVerbaSignatureSize;
    return kVerbaOk;
}

bool ReadWhole(const char* place, const std::string& fileName, std::string& content) {
    std::string error;
    if (VerbaReadFile(fileName, content, error)) return true;
    LogError(place, error);
    return false;
}

bool Replace(const char* place, const std::string& fileName, std::string_view content) {
    std::string error;
    if (VerbaReplaceFile(fileName, content, error)) return true;
    LogError(place, error);
    return false;
}

}  // namespace

std::int16_t VerbaInit(const std::string& privatePath, const std::string& publicPath) {
    constexpr const char* kPlace = "VerbaInit";
    return Guarded(kPlace, kVerbaNoEngine, [&]() -> std::int16_t {
        const std::string why = VerbaGostMissingText();
        if (!why.empty()) {
            LogError(kPlace, why + "; подпись ключами Верба невозможна");
            return kVerbaNoEngine;
        }
        // Runs before the test for an engine already open, so a second call with a bad folder
        // answers kVerbaBadArgument, not kVerbaAlreadyOpen. With an error code passed,
        // is_directory reports failure as false instead of throwing.
        for (const auto& [path, what] : {std::pair{&privatePath, "закрытых"}, std::pair{&publicPath, "открытых"}}) {
            std::error_code ec;
            if (!std::filesystem::is_directory(*path, ec)) {
                LogError(kPlace, std::string("нет папки ") + what + " ключей «" + *path + "»");
                return kVerbaBadArgument;
            }
        }
        Engine& e = TheEngine();
        {
            MutexLock guard(e.lock);
            if (!e.open) {
                e.open = true;
                e.privateFolder = privatePath;
                e.publicFolder = publicPath;
                return kVerbaOk;
            }
        }
        LogError(kPlace, "движок подписи Верба уже открыт (нет вызова VerbaDone)");
        return kVerbaAlreadyOpen;
    });
}

std::int16_t VerbaDone() {
    Engine& e = TheEngine();
    // Swapping the maps out keeps the lock short: the keys they held are let go when these locals
    // end, after the guard's block.
    KeyMap privateKeys, publicKeys;  // released after the lock
    {
        MutexLock guard(e.lock);
        if (e.open) {
            e.open = false;
            e.privateFolder.clear();
            e.publicFolder.clear();
            privateKeys.swap(e.privateKeys);
            publicKeys.swap(e.publicKeys);
            return kVerbaOk;
        }
    }
    return NotOpen("VerbaDone");
}

// The unnamed number is ignored. Signing a signed file adds a second block, whose signature covers
// the first block as well; VerbaStripFile then takes them off one per call, last one first. The
// file is not written to until the block has been made.
std::int16_t VerbaSignFile(const std::string& fileName, int, const std::string& keyName) {
    constexpr const char* kPlace = "VerbaSignFile";
    return Guarded(kPlace, kVerbaEngineFailed, [&]() -> std::int16_t {
        if (!Opened()) return NotOpen(kPlace);
        std::string content, block;
        if (!ReadWhole(kPlace, fileName, content)) return kVerbaFileFailed;
        const std::int16_t rc = SignData(kPlace, content, keyName, block);
        if (rc != kVerbaOk) return rc;
        content += block;
        return Replace(kPlace, fileName, content) ? kVerbaOk : kVerbaFileFailed;
    });
}

std::int16_t VerbaVerifyFile(const std::string& fileName, int, TVerbaSignResult*& result, std::uint8_t& count) {
    constexpr const char* kPlace = "VerbaVerifyFile";
    // Cleared before anything can fail, so on an error code the caller holds null and 0. On
    // success the record belongs to the caller, who gives it back through VerbaFreeResult.
    result = nullptr;
    count = 0;
    return Guarded(kPlace, kVerbaEngineFailed, [&]() -> std::int16_t {
        if (!Opened()) return NotOpen(kPlace);
        std::string content;
        if (!ReadWhole(kPlace, fileName, content)) return kVerbaFileFailed;
        return Verify(kPlace, content, count, result);
    });
}

std::int16_t VerbaStripFile(const std::string& fileName, int limit) {
    constexpr const char* kPlace = "VerbaStripFile";
    return Guarded(kPlace, kVerbaEngineFailed, [&]() -> std::int16_t {
        if (!Opened()) return NotOpen(kPlace);
        std::string content;
        if (!ReadWhole(kPlace, fileName, content)) return kVerbaFileFailed;
        std::size_t length = 0;
        const std::int16_t rc = Stripped(kPlace, content, limit, length);
        if (rc != kVerbaOk) return rc;
        return Replace(kPlace, fileName, std::string_view(content).substr(0, length)) ? kVerbaOk : kVerbaFileFailed;
    });
}

std::int16_t VerbaSignBuffer(std::string& buffer, std::size_t dataLength, const std::string& keyName) {
    constexpr const char* kPlace = "VerbaSignBuffer";
    return Guarded(kPlace, kVerbaEngineFailed, [&]() -> std::int16_t {
        if (!Opened()) return NotOpen(kPlace);
        // The caller sizes the buffer beforehand: 100 bytes of data need exactly 100 +
        // kVerbaSignatureSize. The first comparison keeps the unsigned subtraction from wrapping
        // when dataLength is too large.
        if (dataLength > buffer.size() || buffer.size() - dataLength != kVerbaSignatureSize) {
            LogError(kPlace, "буфер " + std::to_string(buffer.size()) + " байт не вмещает ровно " +
                                 std::to_string(dataLength) + " байт данных и блок подписи");
            return kVerbaBadArgument;
        }
        std::string block;
        const std::int16_t rc = SignData(kPlace, std::string_view(buffer).substr(0, dataLength), keyName, block);
        // The block is exactly as long as the space it replaces, so the buffer keeps its size; on
        // failure its contents are unchanged.
        if (rc == kVerbaOk) buffer.replace(dataLength, kVerbaSignatureSize, block);
        return rc;
    });
}

std::int16_t VerbaVerifyBuffer(std::string_view buffer, std::uint8_t& count, TVerbaSignResult*& result) {
    constexpr const char* kPlace = "VerbaVerifyBuffer";
    count = 0;
    result = nullptr;
    // Has no Opened test of its own because Verify begins with one; the file variant tests earlier
    // to avoid reading a file for nothing.
    return Guarded(kPlace, kVerbaEngineFailed, [&] { return Verify(kPlace, buffer, count, result); });
}

std::int16_t VerbaStripBuffer(std::string& buffer, std::size_t& length, int limit) {
    constexpr const char* kPlace = "VerbaStripBuffer";
    return Guarded(kPlace, kVerbaEngineFailed, [&]() -> std::int16_t {
        // On entry length says how much of the buffer is in use, and the block is looked for at
        // the end of that part. With a buffer of 1000 bytes and length 100 + kVerbaSignatureSize,
        // both the buffer and length end up at 100, and the unused tail goes too. On failure both
        // stay as they were.
        if (length > buffer.size()) {
            LogError(kPlace,
                     "длина " + std::to_string(length) + " больше буфера (" + std::to_string(buffer.size()) + " байт)");
            return kVerbaBadArgument;
        }
        std::size_t data = 0;
        const std::int16_t rc = Stripped(kPlace, std::string_view(buffer).substr(0, length), limit, data);
        if (rc != kVerbaOk) return rc;
        buffer.resize(data);
        length = data;
        return kVerbaOk;
    });
}

// Deleting null does nothing and the variable is set to null, so a second call with the same
// variable is harmless.
void VerbaFreeResult(TVerbaSignResult*& result) {
    delete result;
    result = nullptr;
}
