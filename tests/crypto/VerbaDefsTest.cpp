// The Verba engine's entry points over GOST R 34.10-2012: signing, verification and strip of
// buffers and files, the refusal of damaged and forged blocks, key files, and the engine's
// state.
#include "crypto/VerbaDefs.h"

#include "crypto/VerbaGost.h"
#include "platform/TextCodec.h"

#include "tests/crypto/VerbaTestKeys.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

namespace {

using verbatest::KeyFolders;
using verbatest::OpenEngine;

// Each name has 12 characters, the longest that fits the block's name field with its closing zero.
// The Cyrillic one takes 18 bytes in UTF-8 but 12 in code page 1251, which is the form the block
// holds.
constexpr char kKeyA[] = "0012ABCDEF34";
constexpr char kKeyB[] = "0099KLMNOP01";
constexpr char kKeyCyrillic[] = "0000ЁЖИКЛМ07";

std::string Cp1251(std::string_view text) { return Utf8ToCp1251(text); }

// The fixed seed gives the same bytes in each run, so a failure can be repeated.
std::string RandomBytes(std::size_t n) {
    std::mt19937 gen(12345);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    return out;
}

// The signed buffer of data, or empty when signing fails.
std::string Signed(const std::string& data, const std::string& key) {
    // VerbaSignBuffer does not grow the buffer: it must arrive with room for exactly one block
    // after the data, and the block is written there.
    std::string buffer = data + std::string(kVerbaSignatureSize, '\0');
    return VerbaSignBuffer(buffer, data.size(), key) == kVerbaOk ? buffer : std::string();
}

// The start values are answers that no check takes for a real one. A state of -1 means that the
// verification gave no record.
struct Verdict {
    std::int16_t rc = -100;
    int count = -1;
    int state = -1;
    std::string keyName;  // code page 1251
};

// What a verification answered; the record is released.
Verdict Answered(std::int16_t rc, std::uint8_t count, TVerbaSignResult*& result) {
    Verdict v;
    v.rc = rc;
    v.count = count;
    if (result) {
        v.state = result->state;
        // The length is bounded by the field, so a name without a closing zero does not make the
        // copy read beyond it.
        v.keyName = std::string(result->keyName, strnlen(result->keyName, sizeof result->keyName));
    }
    VerbaFreeResult(result);
    return v;
}

Verdict Verify(std::string_view buffer) {
    TVerbaSignResult* result = nullptr;
    std::uint8_t count = 0;
    const std::int16_t rc = VerbaVerifyBuffer(buffer, count, result);
    return Answered(rc, count, result);
}

// The file form takes the record before the count and the buffer form the other way round, so the
// arguments of the two cannot simply be swapped over.
Verdict VerifyFile(const std::string& file) {
    TVerbaSignResult* result = nullptr;
    std::uint8_t count = 0;
    const std::int16_t rc = VerbaVerifyFile(file, 0, result, count);
    return Answered(rc, count, result);
}

// The block at the end of a signed buffer, its CRC made anew: a forger can do as much.
void Reseal(std::string& buffer) {
    // The CRC covers the block's bytes up to its own place and is stored lowest byte first:
    // 0x12345678 becomes 78 56 34 12. The buffer must hold at least one whole block, as the start
    // is counted back from the end.
    auto* block = reinterpret_cast<unsigned char*>(buffer.data() + buffer.size() - kVerbaSignatureSize);
    const auto crc = static_cast<std::uint32_t>(crc32(0, block, static_cast<uInt>(kVerbaBlockCrcAt)));
    for (std::size_t i = 0; i < 4; ++i) block[kVerbaBlockCrcAt + i] = static_cast<unsigned char>(crc >> (8 * i));
}

// Counts at from the start of the block, which is the last kVerbaSignatureSize bytes, so the same
// offsets work for data of any length. The buffer must be at least that long.
char& BlockByte(std::string& buffer, std::size_t at) { return buffer[buffer.size() - kVerbaSignatureSize + at]; }

// Writes the whole field and fills the rest with zeros, so nothing of the earlier name remains. A
// name as long as the field leaves no closing zero, which one of the cases below uses.
void SetName(std::string& buffer, std::string_view name) {
    for (std::size_t i = 0; i < kVerbaKeyNameField; ++i)
        BlockByte(buffer, kVerbaBlockNameAt + i) = i < name.size() ? name[i] : '\0';
}

// The log's line count once the lines that waited for a ready log have come in: counts from
// here see only what the test writes.
std::size_t Mark(const LogLines& log) {
    // The empty line brings in the lines that were still waiting, so they are counted before the
    // mark is taken.
    WriteLog(0, 0, "", "");
    return log.Size();
}

// Makes three fresh key pairs and opens the engine on their folders for each test. The engine is
// opened after the keys are made and closed in TearDown while keys_ still exists.
class Verba : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* key : {kKeyA, kKeyB, kKeyCyrillic}) ASSERT_TRUE(keys_.Make(key)) << key;
        engine_ = std::make_unique<OpenEngine>(keys_);
        ASSERT_TRUE(engine_->ok());
    }
    void TearDown() override { engine_.reset(); }

    KeyFolders keys_;
    std::unique_ptr<OpenEngine> engine_;
};

// Takes each sample through sign, verify and strip, first as a buffer and then as a file. The data
// must come back byte for byte, also when it is empty and the buffer holds nothing but the block.
TEST_F(Verba, SignsVerifiesAndStripsBuffersAndFiles) {
    const struct {
        const char* what;
        std::string data;
        const char* key;
    } cases[] = {
        {"empty", "", kKeyA},
        {"one byte", "x", kKeyA},
        {"a million bytes", RandomBytes(1000000), kKeyB},
        {"Cyrillic in code page 1251", Cp1251("Заявка: купить 10 лотов ГМКН по 15 000,50 ₽"),
         kKeyCyrillic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer = Signed(c.data, c.key);
        ASSERT_EQ(buffer.size(), c.data.size() + kVerbaSignatureSize);
        // The data in front of the block stays as it was; signing only fills the tail.
        EXPECT_EQ(buffer.compare(0, c.data.size(), c.data), 0);
        const Verdict v = Verify(buffer);
        EXPECT_EQ(v.rc, kVerbaOk);
        EXPECT_EQ(v.count, 1);
        EXPECT_EQ(v.state, kVerbaStateGood);
        EXPECT_EQ(v.keyName, Cp1251(c.key));
        // length goes in as the size of the signed buffer and comes back as the size of the data;
        // the buffer is shortened to match.
        std::size_t length = buffer.size();
        ASSERT_EQ(VerbaStripBuffer(buffer, length, kVerbaStripLimit), kVerbaOk);
        EXPECT_EQ(length, c.data.size());
        // Compared inside EXPECT_TRUE, so that a failure does not print a million raw bytes.
        EXPECT_TRUE(buffer == c.data);

        const std::string file = keys_.file("data.bin");
        testsupport::WriteBytes(file, c.data);
        ASSERT_EQ(VerbaSignFile(file, 0, c.key), kVerbaOk);
        EXPECT_EQ(std::filesystem::file_size(file), c.data.size() + kVerbaSignatureSize);
        const Verdict f = VerifyFile(file);
        EXPECT_EQ(f.rc, kVerbaOk);
        EXPECT_EQ(f.count, 1);
        EXPECT_EQ(f.state, kVerbaStateGood);
        EXPECT_EQ(f.keyName, Cp1251(c.key));
        ASSERT_EQ(VerbaStripFile(file, kVerbaStripLimit), kVerbaOk);
        EXPECT_TRUE(testsupport::ReadBytes(file) == c.data);
    }
}

// Each case changes a properly signed buffer and gives the expected verdict and whether the block
// can still be stripped. Stripping needs only a well-formed block with a matching CRC, not a valid
// signature. So a flipped data byte is bad but strips, a flipped signature byte breaks the CRC and
// does not strip, and the same flip resealed strips again.
TEST_F(Verba, DamagedAndForgedBlocksAreRefused) {
    const std::string data = Cp1251("Поручение №17: продать 5 лотов");
    const std::string signedByA = Signed(data, kKeyA);
    const std::string signedByB = Signed(data, kKeyB);
    ASSERT_FALSE(signedByA.empty());
    ASSERT_FALSE(signedByB.empty());
    using Change = std::function<void(std::string&)>;
    // XOR with 1 changes the byte whatever its value, so the case cannot turn into no change at
    // all. The offset is captured by value because the returned function outlives this call.
    const auto flip = [](std::size_t at) -> Change {
        return [=](std::string& b) { BlockByte(b, at) = static_cast<char>(BlockByte(b, at) ^ 0x01); };
    };
    const auto set = [](std::size_t at, char value) -> Change {
        return [=](std::string& b) { BlockByte(b, at) = value; };
    };
    const auto name = [](std::string keyName) -> Change { return [=](std::string& b) { SetName(b, keyName); }; };
    const struct {
        const char* what;
        Change change;
        bool reseal;  // the block's CRC made anew after the change, as a forger can do
        int state;
        bool strips;  // the block is still readable, so the strip takes it off
    } cases[] = {
        {"a data byte flipped", [](std::string& b) { b[3] = static_cast<char>(b[3] ^ 0x01); }, false, kVerbaStateBad,
         true},
        {"a signature byte flipped", flip(kVerbaBlockSignatureAt + 7), false, kVerbaStateBad, false},
        {"a signature byte flipped, the block resealed", flip(kVerbaBlockSignatureAt + 7), true, kVerbaStateBad, true},
        {"a key name byte flipped", flip(kVerbaBlockNameAt + 2), false, kVerbaStateBad, false},
        {"another key's signature under this key's name",
         [&](std::string& b) {
             // Both buffers sign the same data, so only the key differs: the block is well formed,
             // but the signature of B does not verify with the public key of A.
             b = signedByB;
             SetName(b, kKeyA);
         },
         true, kVerbaStateBad, true},
        {"an unknown signer", name("0099NOBODY99"), true, kVerbaStateNoKey, true},
        {"a key name with ../", name("../public/x"), true, kVerbaStateBad, false},
        {"a key name without its zero byte", name("0012ABCDEF345"), true, kVerbaStateBad, false},
        {"a key name not filled with zeros",
         [&](std::string& b) {
             // The ten-character name ends with a zero at position 10, and the Z at 11 stands
             // after it. A name reader that stops at the first zero would miss it, so the check
             // must cover the whole field.
             SetName(b, "0012ABCDEF");
             BlockByte(b, kVerbaBlockNameAt + 11) = 'Z';
         },
         true, kVerbaStateBad, false},
        {"an unknown magic", set(0, 'X'), true, kVerbaStateBad, false},
        {"an unknown version", set(kVerbaBlockVersionAt, 2), true, kVerbaStateBad, false},
        {"an unknown hash kind", set(kVerbaBlockHashKindAt, 2), true, kVerbaStateBad, false},
        {"a reserved byte set", set(kVerbaBlockZeroAt, 1), true, kVerbaStateBad, false},
        {"a truncated block", [](std::string& b) { b.pop_back(); }, false, kVerbaStateBad, false},
        {"a block alone, one byte short", [](std::string& b) { b = b.substr(b.size() - kVerbaSignatureSize + 1); },
         false, kVerbaStateBad, false},
        {"nothing", [](std::string& b) { b.clear(); }, false, kVerbaStateBad, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string buffer = signedByA;
        c.change(buffer);
        // Resealing has to follow the change, as the CRC is taken over the changed block. The
        // shortened and empty buffers are not resealed, because Reseal needs a whole block.
        if (c.reseal) Reseal(buffer);
        // Verified from an exact copy, so that a read past the end is seen by the sanitizer.
        const std::unique_ptr<char[]> exact = std::make_unique<char[]>(buffer.size());
        std::memcpy(exact.get(), buffer.data(), buffer.size());
        const Verdict v = Verify(std::string_view(exact.get(), buffer.size()));
        // A refusal is not a failure of the call: rc stays kVerbaOk with a count of 1, and only
        // state tells that the signature is bad or its key unknown.
        EXPECT_EQ(v.rc, kVerbaOk);
        EXPECT_EQ(v.count, 1);
        EXPECT_EQ(v.state, c.state);
        const std::string before = buffer;
        std::size_t length = buffer.size();
        // A refused strip must leave both the buffer and length alone, so the caller still has
        // what it passed in.
        EXPECT_EQ(VerbaStripBuffer(buffer, length, kVerbaStripLimit), c.strips ? kVerbaOk : kVerbaNoSignature);
        if (!c.strips) {
            EXPECT_TRUE(buffer == before);
            EXPECT_EQ(length, before.size());
        }
    }
}

// Separates two refusals. A name that is empty, too long, or holds a path separator, dots or a
// control character is a bad argument. A well-formed name whose key file is missing, readable by
// others or of the wrong kind gives kVerbaKeyUnusable.
TEST_F(Verba, SigningRefusesKeysThatCannotBeUsed) {
    // A private key file that others may read, and a public key where the private one belongs.
    ASSERT_TRUE(keys_.Make("0001OPENED01"));
    std::filesystem::permissions(keys_.PrivateKey("0001OPENED01"), std::filesystem::perms::group_read,
                                 std::filesystem::perm_options::add);
    ASSERT_TRUE(keys_.Make("0001PUBLIC01"));
    std::filesystem::copy_file(keys_.PublicKey("0001PUBLIC01"), keys_.PrivateKey("0001PUBLIC01"),
                               std::filesystem::copy_options::overwrite_existing);
    const struct {
        const char* key;
        std::int16_t rc;
    } cases[] = {
        {"", kVerbaBadArgument},
        {"../private/0012ABCDEF34", kVerbaBadArgument},
        {"a/b", kVerbaBadArgument},
        {"..", kVerbaBadArgument},
        {"0012ABCDEF\\3", kVerbaBadArgument},
        {"0012ABCDEF345", kVerbaBadArgument},  // 13 characters leave no room for the closing zero
        {"0012ABC\tEF34", kVerbaBadArgument},
        {"0099NOBODY99", kVerbaKeyUnusable},
        {"0001OPENED01", kVerbaKeyUnusable},
        {"0001PUBLIC01", kVerbaKeyUnusable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        std::string buffer = "data" + std::string(kVerbaSignatureSize, '\0');
        const std::string before = buffer;
        EXPECT_EQ(VerbaSignBuffer(buffer, 4, c.key), c.rc);
        // The signature area is still all zeros after a refusal, so no half-made block is left
        // behind.
        EXPECT_TRUE(buffer == before);
    }
    // The buffer must hold the data and exactly one block.
    std::string buffer = "data" + std::string(kVerbaSignatureSize - 1, '\0');
    // The size must equal the data length plus one block. Here it is one byte short for length 4,
    // and length 200 does not fit it either.
    EXPECT_EQ(VerbaSignBuffer(buffer, 4, kKeyA), kVerbaBadArgument);
    EXPECT_EQ(VerbaSignBuffer(buffer, 200, kKeyA), kVerbaBadArgument);
}

// Goes through two failing ways of reading a private key and one that works, then looks in the log
// for pieces of the key text.
TEST_F(Verba, PrivateKeysNeverReachTheLog) {
    ASSERT_TRUE(keys_.Make("0001OPENED01"));
    const std::string keyFile = keys_.PrivateKey("0001OPENED01");
    // Key files are made with 0600, so adding read access for others gives the 0604 that the log
    // line names.
    std::filesystem::permissions(keyFile, std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    const std::string pem = testsupport::ReadBytes(keyFile);
    // The first 40 characters after the PEM header line, which is key material and not fixed text.
    const std::string body = pem.substr(pem.find('\n') + 1, 40);
    ASSERT_EQ(body.size(), 40u);
    LogLines log;
    const std::size_t from = Mark(log);
    EXPECT_EQ(Signed("data", "0001OPENED01"), "");
    testsupport::WriteBytes(keys_.PrivateKey("0001GARBAGE1"), pem.substr(0, pem.size() / 2));
    // Half a PEM text cannot be parsed. With access for the owner alone the file gets past the
    // permission check, so the failure comes from its content.
    std::filesystem::permissions(keys_.PrivateKey("0001GARBAGE1"), std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    EXPECT_EQ(Signed("data", "0001GARBAGE1"), "");
    EXPECT_NE(Signed("data", kKeyA), "");
    EXPECT_EQ(log.Containing("доступен не только владельцу (права 0604)", from), 1) << log.Dump();
    EXPECT_EQ(log.Containing("нет закрытого ключа", from), 1) << log.Dump();
    // Searched without a starting mark, so the whole recorded log has to be free of the key.
    EXPECT_EQ(log.Containing(body), 0);
    EXPECT_EQ(log.Containing("PRIVATE KEY"), 0);
}

TEST_F(Verba, FilesStayAsTheyWereWhenAnEntryPointFails) {
    const std::string file = keys_.file("order.txt");
    const std::string text = Cp1251("Заявка без подписи");
    testsupport::WriteBytes(file, text);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    // Counts the entries of the test folder, so that a temporary file left behind by an entry
    // point would show as one more.
    const auto entries = [&] {
        return std::distance(std::filesystem::directory_iterator(keys_.file("")),
                             std::filesystem::directory_iterator());
    };
    const auto before = entries();
    // Four failures in a row on one file: an unknown key, a bad name, nothing to strip and a zero
    // limit. After all of them the content and the entry count must be unchanged.
    EXPECT_EQ(VerbaSignFile(file, 0, "0099NOBODY99"), kVerbaKeyUnusable);
    EXPECT_EQ(VerbaSignFile(file, 0, "../x"), kVerbaBadArgument);
    EXPECT_EQ(VerbaStripFile(file, kVerbaStripLimit), kVerbaNoSignature);
    EXPECT_EQ(VerbaStripFile(file, 0), kVerbaBadArgument);
    EXPECT_TRUE(testsupport::ReadBytes(file) == text);
    EXPECT_EQ(entries(), before);
    const Verdict v = VerifyFile(file);
    // An unsigned file still gets one verdict, and it is bad; there is no separate answer for a
    // missing signature.
    EXPECT_EQ(v.count, 1);
    EXPECT_EQ(v.state, kVerbaStateBad);

    // Signing replaces the file with one of the same permissions.
    ASSERT_EQ(VerbaSignFile(file, 0, kKeyA), kVerbaOk);
    EXPECT_EQ(std::filesystem::status(file).permissions(), std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write |
                                                               std::filesystem::perms::group_read);
    // A successful signing must also leave no extra file beside the new one.
    EXPECT_EQ(entries(), before);

    const Verdict missing = VerifyFile(keys_.file("missing.txt"));
    EXPECT_EQ(missing.rc, kVerbaFileFailed);
    // A file that cannot be read gives no verdict at all, so the count is 0 and not 1 as for a bad
    // signature.
    EXPECT_EQ(missing.count, 0);
    EXPECT_EQ(VerbaSignFile(keys_.file("missing.txt"), 0, kKeyA), kVerbaFileFailed);
    EXPECT_FALSE(std::filesystem::exists(keys_.file("missing.txt")));
}

// Checks the signature with a separate program, so an error shared by the engine's own signing and
// verifying cannot hide. It also fixes the format: the plain signature bytes from the block, made
// over the data alone with the 256-bit GOST hash.
TEST_F(Verba, SignatureVerifiesWithTheOpensslCommand) {
    const std::string data = Cp1251("Текст для проверки командой openssl");
    const std::string buffer = Signed(data, kKeyA);
    ASSERT_FALSE(buffer.empty());
    testsupport::WriteBytes(keys_.file("data"), data);
    testsupport::WriteBytes(keys_.file("sig"),
                            buffer.substr(data.size() + kVerbaBlockSignatureAt, kVerbaGostSignatureSize));
    const auto verify = [&] {
        // The command ends with 0 only when the signature verifies; its output goes to a log file
        // that is shown on failure.
        return testsupport::Run({"openssl", "dgst", "-engine", "gost", "-md_gost12_256", "-verify",
                                 keys_.PublicKey(kKeyA), "-signature", keys_.file("sig"), keys_.file("data")},
                                keys_.file("openssl.log"));
    };
    EXPECT_EQ(verify(), 0) << testsupport::ReadBytes(keys_.file("openssl.log"));
    // One added space with the same signature must fail, which shows that the first success
    // depended on the data.
    testsupport::WriteBytes(keys_.file("data"), data + " ");
    EXPECT_NE(verify(), 0);
}

// Works without the Verba fixture, because it has to control when the engine is open. The signed
// buffer is made in an inner scope, and all later calls run after that scope has closed the
// engine.
TEST(VerbaEngine, EveryEntryPointFailsWhenTheEngineIsNotOpen) {
    KeyFolders keys;
    ASSERT_TRUE(keys.Make(kKeyA));
    std::string signedByA;
    {
        OpenEngine engine(keys);
        ASSERT_TRUE(engine.ok());
        // A second opening is refused and does not disturb the first: the signing that follows
        // still works.
        EXPECT_EQ(VerbaInit(keys.privateDir(), keys.publicDir()), kVerbaAlreadyOpen);
        signedByA = Signed("data", kKeyA);
        ASSERT_FALSE(signedByA.empty());
    }
    // Before the first opening and after a closing alike.
    EXPECT_EQ(VerbaDone(), kVerbaNotOpen);
    std::string buffer = signedByA;
    EXPECT_EQ(VerbaSignBuffer(buffer, 4, kKeyA), kVerbaNotOpen);
    EXPECT_TRUE(buffer == signedByA);
    const Verdict v = Verify(signedByA);
    EXPECT_EQ(v.rc, kVerbaNotOpen);
    // With the engine closed there is no verdict, so the count is 0 and state keeps its start
    // value; a caller must look at rc first.
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.state, -1);
    std::size_t length = buffer.size();
    EXPECT_EQ(VerbaStripBuffer(buffer, length, kVerbaStripLimit), kVerbaNotOpen);
    EXPECT_EQ(length, signedByA.size());
    const std::string file = keys.file("signed.bin");
    testsupport::WriteBytes(file, signedByA);
    EXPECT_EQ(VerbaSignFile(file, 0, kKeyA), kVerbaNotOpen);
    EXPECT_EQ(VerifyFile(file).rc, kVerbaNotOpen);
    EXPECT_EQ(VerbaStripFile(file, kVerbaStripLimit), kVerbaNotOpen);
    EXPECT_TRUE(testsupport::ReadBytes(file) == signedByA);

    // Both arguments must be existing folders: the first call names a missing one, the second an
    // ordinary file. The last check shows that a failed opening leaves the engine closed.
    EXPECT_EQ(VerbaInit(keys.file("no such folder"), keys.publicDir()), kVerbaBadArgument);
    EXPECT_EQ(VerbaInit(keys.privateDir(), file), kVerbaBadArgument);
    EXPECT_EQ(VerbaDone(), kVerbaNotOpen);
}

TEST(VerbaEngine, WithoutTheGostEngineNothingIsSigned) {
    KeyFolders keys;
    ASSERT_TRUE(keys.Make(kKeyA));
    LogLines log;
    const std::size_t from = Mark(log);
    {
        // The inner scope ends the switch-off, so the opening further down finds the GOST engine
        // again.
        verbatest::GostEngineOff off;
        EXPECT_EQ(VerbaInit(keys.privateDir(), keys.publicDir()), kVerbaNoEngine);
    }
    EXPECT_EQ(log.Containing("error|VerbaInit: движок ГОСТ для OpenSSL не загружен (нужен пакет "
                             "libengine-gost-openssl1.1)",
                             from),
              1)
        << log.Dump();
    EXPECT_EQ(Verify(std::string(200, 'x')).rc, kVerbaNotOpen);

    // The engine lost after the opening: signing and verification fail, the buffer stays as it was.
    OpenEngine engine(keys);
    ASSERT_TRUE(engine.ok());
    const std::string signedByA = Signed("data", kKeyA);
    // Declared after engine, so it is destroyed first and the GOST engine is back before Verba is
    // closed.
    verbatest::GostEngineOff off;
    std::string buffer = "data" + std::string(kVerbaSignatureSize, '\0');
    EXPECT_EQ(VerbaSignBuffer(buffer, 4, kKeyA), kVerbaNoEngine);
    EXPECT_TRUE(buffer == "data" + std::string(kVerbaSignatureSize, '\0'));
    // The signature is genuine, but when it cannot be checked the answer is bad, so a lost engine
    // can never make a signature pass.
    EXPECT_EQ(Verify(signedByA).state, kVerbaStateBad);
}

// Making a key must not replace an existing one, since signatures made with the old key would no
// longer match the new public key.
TEST(VerbaEngine, KeyCommandRefusesBadNamesAndExistingKeys) {
    KeyFolders keys;
    ASSERT_TRUE(keys.Make(kKeyA));
    const std::string pem = testsupport::ReadBytes(keys.PrivateKey(kKeyA));
    // Access for the owner alone, as signing refuses a private key file that the group or others
    // may read.
    EXPECT_EQ(std::filesystem::status(keys.PrivateKey(kKeyA)).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_FALSE(keys.Make(kKeyA));
    EXPECT_TRUE(testsupport::ReadBytes(keys.PrivateKey(kKeyA)) == pem);
    for (const char* name : {"../0012ABCDEF", "0012ABCDEF345", ""}) {
        EXPECT_FALSE(keys.Make(name)) << name;
    }
    // Only the first key's file is in the folder, so the refused calls left no partial files
    // there.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(keys.privateDir()), std::filesystem::directory_iterator()),
        1);
}

}  // namespace
