// The key store: its operations and their codes, enumeration by pattern, the store file
// kept on disk, damaged files refused, and the signature context fetching keys from it.
#include "crypto/BSecureKeyStore.h"

#include "platform/dataset/ClientDataSet.h"

#include "tests/crypto/PgpTestKeys.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

// Text reads as kind, key type, name and number, the same order as the brace form used for
// patterns: "P/R/AB/1" is {'P', 'R', "AB", 1}. Text that is no valid identifier still gives a
// value back, which OperationCodes uses to hand the store bad identifiers.
BSecurityKeyId Id(std::string_view text) { return ParseSecurityKeyId(text); }

// The columns of a store; the date and the key data may be kept in either of two ways.
struct StoreShape {
    // The shapes test also sets this to ftFloat; the date read back must then still lie between
    // two Now() readings.
    TFieldType date = ftDateTime;
    TFieldType keyData = ftBlob;
    int keyDataSize = 0;  // characters of a text column
};

// The columns of a new store (CreateKeyStoreDataSet), the date and the key data as shape says.
void DefineStore(TClientDataSet& ds, const StoreShape& shape = {}) {
    // The column list is taken from a dataset that CreateKeyStoreDataSet built, so the tests
    // follow a change of columns there without being edited. Just "Date" and "KeyData" are
    // replaced by what the shape asks for.
    TClientDataSet created;
    CreateKeyStoreDataSet(created);
    TFieldDefs& f = ds.FieldDefs();
    for (const TFieldDef& def : created.FieldDefs().Items()) {
        if (def.name == "Date")
            f.Add(def.name, shape.date);
        else if (def.name == "KeyData")
            f.Add(def.name, shape.keyData, shape.keyDataSize);
        else
            f.Add(def.name, def.dataType, def.size);
    }
    // The definitions must be complete before this call, which creates the dataset from them and
    // leaves it open and empty.
    ds.CreateDataSet();
}

// OpenStore refuses a file that is missing, so tests that work on disk write an empty store first
// and then open it by name.
void WriteEmptyStore(const std::string& path) {
    TClientDataSet ds;
    DefineStore(ds);
    ds.SaveToFile(path);
}

// The default passphrase is not empty because AddKey refuses a private key without one. It need
// not be really enciphered: the store hands it back as it got it, and just the signature context
// deciphers it. The date is left alone, as AddKey stamps the record itself.
TSecurityKeyRecord Key(std::string keyData, std::string passphrase = "sealed passphrase") {
    TSecurityKeyRecord key;
    key.passphrase = std::move(passphrase);
    key.serviceList = "TORG;CLEAR";
    key.purpose = "Подпись заявок";
    key.notes = "ключ трейдера";
    key.keyData = std::move(keyData);
    return key;
}

class KeyStore : public ::testing::Test {
protected:
    // The dataset is already open and has no file name when the store gets it, so tests on this
    // fixture work in memory. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        DefineStore(ds_);
        ASSERT_EQ(store_.OpenStore(&ds_), kKeyStoreOk);
    }

    // The identifiers that an enumeration with the pattern reports, in order.
    std::vector<std::string> Enum(const BSecurityKeyId& pattern) {
        // Filled by the callback below through a reference, in the order in which the store
        // reports the records.
        std::vector<std::string> seen;
        store_.SetEnumCallback([&](const BSecurityKeyId& id, const TSecurityKeyRecord&) {
            seen.push_back(FormatSecurityKeyId(id));
            // Zero asks for the next record; kKeyStoreEnumStop would end the enumeration here.
            return 0;
        });
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_EQ(store_.EnumKeys(pattern), kKeyStoreOk);
        return seen;
    }

    // Declared before the store, which is given its address: members are destroyed in reverse
    // order, so the store goes while the dataset still exists.
    TClientDataSet ds_;
    TSecurityKeyStore store_;
};

// The identifier and the record are both good, so the missing dataset is the one reason left for
// each refusal. A null dataset passed to OpenStore gets the same code.
TEST(KeyStoreWithoutDataSet, EveryOperationAnswersNoDataSet) {
    TSecurityKeyStore store;
    TSecurityKeyRecord key = Key("key");
    EXPECT_EQ(store.GetKey(Id("P/R/KTarvo/1"), key), kKeyStoreNoDataSet);
    EXPECT_EQ(store.AddKey(Id("P/R/KTarvo/1"), key), kKeyStoreNoDataSet);
    EXPECT_EQ(store.ModifyKey(Id("P/R/KTarvo/1"), key), kKeyStoreNoDataSet);
    EXPECT_EQ(store.RemoveKey(Id("P/R/KTarvo/1")), kKeyStoreNoDataSet);
    EXPECT_EQ(store.KeyOperation('G', Id("P/R/KTarvo/1"), key), kKeyStoreNoDataSet);
    EXPECT_EQ(store.EnumKeys({}), kKeyStoreNoDataSet);
    EXPECT_EQ(store.CloseStore(), kKeyStoreNoDataSet);
    EXPECT_EQ(store.OpenStore(nullptr), kKeyStoreNoDataSet);
}

TEST_F(KeyStore, OperationCodes) {
    const BSecurityKeyId priv = Id("P/R/KTarvo/1");
    TSecurityKeyRecord out;
    // The second attempt does not disturb the first attachment: the operations below go on working
    // with it.
    EXPECT_EQ(store_.OpenStore(&ds_), kKeyStoreNoDataSet) << "one dataset is attached already";

    // Identifiers that do not parse, or are not valid, are refused before anything else.
    for (const BSecurityKeyId& bad :
         {Id("P/R/ABC/0"), Id("X/R/ABC/1"), BSecurityKeyId{'P', 'X', "ABC", 1}, BSecurityKeyId{'P', 'R', "", 1}})
        for (char op : {'A', 'M', 'D', 'G', 'Z'}) {
            // The record is complete, so missing data cannot explain the refusal. 'Z' is no
            // operation at all and still gives kKeyStoreBadKeyId, which shows that the identifier
            // is checked before the operation letter.
            TSecurityKeyRecord key = Key("key");
            EXPECT_EQ(store_.KeyOperation(op, bad, key), kKeyStoreBadKeyId) << op << FormatSecurityKeyId(bad);
        }

    // Required data: key data always, a passphrase for a private key.
    EXPECT_EQ(store_.AddKey(priv, Key("key", "")), kKeyStoreNoData);
    EXPECT_EQ(store_.AddKey(priv, Key("", "pass")), kKeyStoreNoData);
    // Neither refused add may leave a half-filled row behind.
    EXPECT_EQ(ds_.RecordCount(), 0);

    // Not found.
    EXPECT_EQ(store_.GetKey(priv, out), kKeyStoreNoData);
    // Modifying does not create: an unknown identifier is reported, and the add below still finds
    // the place free.
    EXPECT_EQ(store_.ModifyKey(priv, Key("key")), kKeyStoreNoData);
    EXPECT_EQ(store_.RemoveKey(priv), kKeyStoreNoData);

    // The store takes the time itself, so the test brackets it between this reading and a later
    // Now() instead of expecting one value.
    const TDateTime before = Now();
    EXPECT_EQ(store_.AddKey(priv, Key("private key")), kKeyStoreOk);
    EXPECT_EQ(store_.AddKey(Id("P/U/KTarvo/1"), Key("public key", "dropped")), kKeyStoreOk);
    // A second record under the same identifier would never be found: refused.
    EXPECT_EQ(store_.AddKey(priv, Key("another key")), kKeyStoreFailed);
    // Two adds succeeded and the duplicate was refused, so two rows remain.
    EXPECT_EQ(ds_.RecordCount(), 2);
    // Browse state means that the refused add left no insert or edit pending in the dataset.
    EXPECT_EQ(ds_.State(), dsBrowse);

    ASSERT_EQ(store_.GetKey(priv, out), kKeyStoreOk);
    EXPECT_EQ(out.keyData, "private key");
    EXPECT_EQ(out.passphrase, "sealed passphrase");
    EXPECT_EQ(out.serviceList, "TORG;CLEAR");
    EXPECT_EQ(out.purpose, "Подпись заявок");
    EXPECT_EQ(out.notes, "ключ трейдера");
    EXPECT_GE(out.date, before);
    EXPECT_LE(out.date, Now());
    ASSERT_EQ(store_.GetKey(Id("P/U/KTarvo/1"), out), kKeyStoreOk);
    EXPECT_EQ(out.passphrase, "") << "a public key keeps no passphrase";
    EXPECT_EQ(out.keyData, "public key");

    // A change without key data keeps the stored key.
    TSecurityKeyRecord change = Key("", "new sealed passphrase");
    change.notes = "сменён пароль";
    // Empty key data means "keep what is stored", while the passphrase and the notes given here
    // replace the old ones. A caller can thus change a password without having the key at hand.
    EXPECT_EQ(store_.ModifyKey(priv, change), kKeyStoreOk);
    ASSERT_EQ(store_.GetKey(priv, out), kKeyStoreOk);
    EXPECT_EQ(out.keyData, "private key");
    EXPECT_EQ(out.passphrase, "new sealed passphrase");
    EXPECT_EQ(out.notes, "сменён пароль");
    // Key data that is not empty does replace the stored key.
    EXPECT_EQ(store_.ModifyKey(priv, Key("renewed key")), kKeyStoreOk);
    ASSERT_EQ(store_.GetKey(priv, out), kKeyStoreOk);
    EXPECT_EQ(out.keyData, "renewed key");

    TSecurityKeyRecord any = Key("x");
    // The identifier is valid and its record exists, so the refusal can come from the letter
    // alone. The next line shows that letters are case-sensitive: 'G' fetches, 'g' is unknown.
    EXPECT_EQ(store_.KeyOperation('X', priv, any), kKeyStoreBadOperation);
    EXPECT_EQ(store_.KeyOperation('g', priv, any), kKeyStoreBadOperation);

    EXPECT_EQ(store_.RemoveKey(priv), kKeyStoreOk);
    EXPECT_EQ(store_.RemoveKey(priv), kKeyStoreNoData);
    EXPECT_EQ(store_.GetKey(priv, out), kKeyStoreNoData);
    EXPECT_EQ(out.keyData, "") << "a failed look-up leaves nothing of an earlier answer";
    // Of the two records the private one is gone; the public key with the same name and number is
    // a record of its own and stays.
    EXPECT_EQ(ds_.RecordCount(), 1);

    // The look-up of the signature context.
    std::string passphrase = "x", keyData = "x";
    // Both strings start as "x", so the empty passphrase checked below proves that the call
    // overwrote it and did not merely leave it untouched.
    EXPECT_EQ(store_.GetKey(Id("P/U/KTarvo/1"), passphrase, keyData), kKeyStoreOk);
    EXPECT_EQ(keyData, "public key");
    EXPECT_EQ(passphrase, "");
    EXPECT_EQ(store_.GetKey(priv, passphrase, keyData), kKeyStoreNoData);

    EXPECT_EQ(store_.CloseStore(), kKeyStoreOk);
    // Closing the store also closes the dataset, and the store then answers as if none had been
    // attached.
    EXPECT_FALSE(ds_.Active());
    EXPECT_EQ(store_.GetKey(Id("P/U/KTarvo/1"), out), kKeyStoreNoDataSet);
}

TEST(KeyStoreShapes, EitherColumnKindHoldsTheKey) {
    // Key data with every byte value, as a binary export would have.
    std::string binary;
    // The 256 bytes include zero, line breaks and values above 127, so the key must be carried by
    // its length and not as a zero-terminated or converted text.
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    const struct {
        StoreShape shape;
        std::string keyData;
        int addCode;
    } cases[] = {
        {{ftDateTime, ftBlob, 0}, binary, kKeyStoreOk},
        {{ftFloat, ftBlob, 0}, binary, kKeyStoreOk},
        {{ftDateTime, ftMemo, 0}, "-----BEGIN PGP PUBLIC KEY BLOCK-----", kKeyStoreOk},
        {{ftFloat, ftString, 40}, "-----BEGIN PGP PUBLIC KEY BLOCK-----", kKeyStoreOk},
        // A text column too short for the key would keep a cut key: refused.
        {{ftDateTime, ftString, 10}, "-----BEGIN PGP PUBLIC KEY BLOCK-----", kKeyStoreFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FieldTypeName(c.shape.date) + std::string(" ") + FieldTypeName(c.shape.keyData));
        TClientDataSet ds;
        DefineStore(ds, c.shape);
        TSecurityKeyStore store;
        ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);
        const TDateTime before = Now();
        // The armour line has 36 characters: it fits the text column of 40 and not the one of 10.
        // A private key is used, so the passphrase column is filled as well.
        ASSERT_EQ(store.AddKey(Id("V/R/ABCDEF/7"), Key(c.keyData)), c.addCode);
        TSecurityKeyRecord out;
        if (c.addCode != kKeyStoreOk) {
            // The refused add must be undone completely: no row, no pending edit, and nothing to
            // be found under the identifier.
            EXPECT_EQ(ds.RecordCount(), 0);
            EXPECT_EQ(ds.State(), dsBrowse);
            EXPECT_EQ(store.GetKey(Id("V/R/ABCDEF/7"), out), kKeyStoreNoData);
            continue;
        }
        ASSERT_EQ(store.GetKey(Id("V/R/ABCDEF/7"), out), kKeyStoreOk);
        EXPECT_EQ(out.keyData, c.keyData);
        EXPECT_GE(out.date, before);
        EXPECT_LE(out.date, Now());
    }
}

TEST_F(KeyStore, EnumerationMatchesThePatternExactly) {
    // The set holds near misses of "P/R/AB/1": another key type, another number, a longer name
    // that begins alike, and the same name in lower case. "X'Y" has a quote, which would end a
    // string literal in a filter expression.
    for (const char* id : {"P/R/AB/1", "P/U/AB/1", "P/R/AB/2", "V/U/ABCDEF/1", "P/R/X'Y/1", "P/R/ABC/1", "P/R/ab/1"})
        ASSERT_EQ(store_.AddKey(Id(id), Key(std::string("data of ") + id)), kKeyStoreOk) << id;

    // A zero character, an empty name or a zero number leaves that part open. So {0, 0, "AB", 0}
    // finds P/R/AB/1, P/U/AB/1 and P/R/AB/2, but neither ABC nor ab. The expected lists are in the
    // order in which the keys were added.
    const struct {
        BSecurityKeyId pattern;
        std::vector<std::string> expected;
    } cases[] = {
        {{}, {"P/R/AB/1", "P/U/AB/1", "P/R/AB/2", "V/U/ABCDEF/1", "P/R/X'Y/1", "P/R/ABC/1", "P/R/ab/1"}},
        {{'V', 0, "", 0}, {"V/U/ABCDEF/1"}},
        {{'P', 'U', "", 0}, {"P/U/AB/1"}},
        {{0, 0, "AB", 0}, {"P/R/AB/1", "P/U/AB/1", "P/R/AB/2"}},
        {{0, 0, "", 2}, {"P/R/AB/2"}},
        {{'P', 'R', "AB", 1}, {"P/R/AB/1"}},
        {{0, 0, "X'Y", 0}, {"P/R/X'Y/1"}},
        // Names that would widen a filter text built from them match nothing.
        {{0, 0, "AB' or Kind<>'", 0}, {}},
        {{0, 0, "x' or 'a'='a", 0}, {}},
        {{'P', 0, "AB') or (Nid<>0", 0}, {}},
        {{0, 0, "AB*", 0}, {}},
        {{0, 0, "A%", 0}, {}},
        {{0, 0, "ab", 0}, {"P/R/ab/1"}},
    };
    // Each call of Enum installs a new callback with a fresh list, so the cases do not mix.
    for (const auto& c : cases) EXPECT_EQ(Enum(c.pattern), c.expected) << FormatSecurityKeyId(c.pattern);
}

TEST_F(KeyStore, EnumerationHandsOverTheStoredKeyAndStopsOnOne) {
    ASSERT_EQ(store_.AddKey(Id("P/R/AB/1"), Key("first")), kKeyStoreOk);
    ASSERT_EQ(store_.AddKey(Id("P/R/AB/2"), Key("second")), kKeyStoreOk);
    std::vector<TSecurityKeyRecord> seen;
    store_.SetEnumCallback([&](const BSecurityKeyId&, const TSecurityKeyRecord& key) {
        // The record is copied, as the checks below read it after the enumeration has ended.
        seen.push_back(key);
        return kKeyStoreEnumStop;
    });
    // Stopping early is a normal end and not an error: the code is kKeyStoreOk though one of the
    // two records was not reported.
    EXPECT_EQ(store_.EnumKeys({}), kKeyStoreOk);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].keyData, "first");
    EXPECT_EQ(seen[0].passphrase, "sealed passphrase");
    EXPECT_EQ(seen[0].serviceList, "TORG;CLEAR");
    EXPECT_GT(seen[0].date, 0);

    // The exception does not leave EnumKeys, which turns it into a code. The return type is
    // spelled out because a body that just throws would otherwise make the lambda return void.
    store_.SetEnumCallback(
        [](const BSecurityKeyId&, const TSecurityKeyRecord&) -> int { throw std::runtime_error("callback failed"); });
    EXPECT_EQ(store_.EnumKeys({}), kKeyStoreEnumFailed);
    // Without a callback the enumeration still succeeds; it simply has nobody to report to.
    store_.SetEnumCallback({});
    EXPECT_EQ(store_.EnumKeys({}), kKeyStoreOk);
}

TEST_F(KeyStore, EnumerationLeavesTheDataSetAsItWas) {
    for (const char* id : {"P/R/AA/1", "P/R/BB/1", "P/U/CC/1", "P/R/DD/1"})
        ASSERT_EQ(store_.AddKey(Id(id), Key(std::string("data of ") + id)), kKeyStoreOk);
    // This filter hides one of the four records from users of the dataset, which is why the count
    // below is three.
    ds_.SetFilter("Group<>'DD'");
    ds_.SetFiltered(true);
    ds_.First();
    ds_.Next();
    // The cursor now stands on the second visible record, neither at the start nor at the end, so
    // a cursor that was merely reset would be noticed.
    const TBookmark position = ds_.GetBookmark();
    // P/R/DD/1 is reported although the filter hides it: the enumeration looks at the stored
    // records and not at the view that the dataset's user has set up.
    EXPECT_EQ(Enum({'P', 'R', "", 0}), (std::vector<std::string>{"P/R/AA/1", "P/R/BB/1", "P/R/DD/1"}));
    EXPECT_EQ(ds_.Filter(), "Group<>'DD'");
    EXPECT_TRUE(ds_.Filtered());
    EXPECT_EQ(ds_.RecordCount(), 3);
    // The bookmark shows that the cursor is back on the same record, not just that the filter came
    // back.
    EXPECT_EQ(ds_.GetBookmark(), position);
}

TEST_F(KeyStore, EnumerationCallbackMayUseTheStore) {
    for (const char* id : {"P/R/AA/1", "P/R/BB/1", "P/U/CC/1", "P/R/DD/1"})
        ASSERT_EQ(store_.AddKey(Id(id), Key(std::string("data of ") + id)), kKeyStoreOk);
    // The callback looks every key up again (which moves the attached cursor) and removes
    // the next one; the enumeration goes on from where it was and skips what was removed.
    std::vector<std::string> seen, fetched;
    store_.SetEnumCallback([&](const BSecurityKeyId& id, const TSecurityKeyRecord&) {
        seen.push_back(FormatSecurityKeyId(id));
        TSecurityKeyRecord again;
        if (store_.GetKey(id, again) == kKeyStoreOk) fetched.push_back(again.keyData);
        // BB is removed while AA is being reported, that is, before the enumeration reaches it. It
        // must then be skipped rather than reported from an old copy.
        if (id.name == "AA") {
            EXPECT_EQ(store_.RemoveKey(Id("P/R/BB/1")), kKeyStoreOk);
        }
        return 0;
    });
    // The pattern leaves out P/U/CC/1 and the callback removes P/R/BB/1, so two of the four keys
    // are reported.
    EXPECT_EQ(store_.EnumKeys({'P', 'R', "", 0}), kKeyStoreOk);
    EXPECT_EQ(seen, (std::vector<std::string>{"P/R/AA/1", "P/R/DD/1"}));
    EXPECT_EQ(fetched, (std::vector<std::string>{"data of P/R/AA/1", "data of P/R/DD/1"}));
    EXPECT_EQ(ds_.RecordCount(), 3);

    // Closing the store from the callback ends the enumeration.
    seen.clear();
    // The store loses its dataset in the middle of its own loop, so EnumKeys has to notice this
    // after the callback returns before it touches the next record.
    store_.SetEnumCallback([&](const BSecurityKeyId& id, const TSecurityKeyRecord&) {
        seen.push_back(FormatSecurityKeyId(id));
        EXPECT_EQ(store_.CloseStore(), kKeyStoreOk);
        return 0;
    });
    // Three records were left, but one is seen; the early end still counts as success.
    EXPECT_EQ(store_.EnumKeys({}), kKeyStoreOk);
    EXPECT_EQ(seen, std::vector<std::string>{"P/R/AA/1"});
}

TEST(KeyStoreFile, KeysSurviveInTheStoreFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("SecuKeyStore.CDSP");
    WriteEmptyStore(path);
    {
        // The first session lives in this block, so its dataset and store are gone before the
        // second one opens the file.
        TClientDataSet ds;
        ds.SetFileName(path);
        TSecurityKeyStore store;
        ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);
        // The dataset was given just a file name; it was OpenStore that loaded the file and opened
        // it.
        EXPECT_TRUE(ds.Active());
        ASSERT_EQ(store.AddKey(Id("P/R/KTarvo/1"), Key("private")), kKeyStoreOk);
        ASSERT_EQ(store.AddKey(Id("P/U/KTarvo/1"), Key("public")), kKeyStoreOk);
        ASSERT_EQ(store.AddKey(Id("P/U/Old/1"), Key("old")), kKeyStoreOk);
        ASSERT_EQ(store.AddKey(Id("V/U/Ключик/3"), Key("verba")), kKeyStoreOk);
        ASSERT_EQ(store.ModifyKey(Id("P/R/KTarvo/1"), Key("", "changed")), kKeyStoreOk);
        ASSERT_EQ(store.RemoveKey(Id("P/U/Old/1")), kKeyStoreOk);
        // Every change is on disk already, before the store closes.
        TClientDataSet onDisk;
        // A second dataset reads the file while the store is still open. Four adds and one removal
        // leave three records.
        onDisk.LoadFromFile(path);
        EXPECT_EQ(onDisk.RecordCount(), 3);
        EXPECT_EQ(store.CloseStore(), kKeyStoreOk);
    }
    // A new dataset and a new store know nothing but the path, so whatever is found below came
    // from the file.
    TClientDataSet ds;
    ds.SetFileName(path);
    TSecurityKeyStore store;
    ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);
    TSecurityKeyRecord out;
    ASSERT_EQ(store.GetKey(Id("P/R/KTarvo/1"), out), kKeyStoreOk);
    EXPECT_EQ(out.keyData, "private");
    // The passphrase is the modified one while the key data is still that of the add: the partial
    // change reached the disk as well.
    EXPECT_EQ(out.passphrase, "changed");
    EXPECT_EQ(out.purpose, "Подпись заявок");
    EXPECT_GT(out.date, 0);
    ASSERT_EQ(store.GetKey(Id("P/U/KTarvo/1"), out), kKeyStoreOk);
    EXPECT_EQ(out.keyData, "public");
    ASSERT_EQ(store.GetKey(Id("V/U/Ключик/3"), out), kKeyStoreOk);
    EXPECT_EQ(out.keyData, "verba");
    EXPECT_EQ(store.GetKey(Id("P/U/Old/1"), out), kKeyStoreNoData);
}

TEST(KeyStoreFile, AChangeThatCannotBeWrittenIsReported) {
    testsupport::TempDir dir;
    const std::filesystem::path folder = dir.path() / "CRIPTOXRAN";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "SecuKeyStore.CDSP").string();
    WriteEmptyStore(path);
    TClientDataSet ds;
    ds.SetFileName(path);
    TSecurityKeyStore store;
    ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);

    // With its folder gone the store file can no longer be written, while the dataset in memory
    // stays usable.
    std::filesystem::remove_all(folder);
    // The failure code here does not mean that nothing happened: the record is in the dataset and
    // just the write failed.
    EXPECT_EQ(store.AddKey(Id("P/U/First/1"), Key("first")), kKeyStoreFailed);
    TSecurityKeyRecord out;
    EXPECT_EQ(store.GetKey(Id("P/U/First/1"), out), kKeyStoreOk) << "kept in memory";

    // The next change written takes the earlier one along, into a new file that only its
    // owner may read.
    std::filesystem::create_directory(folder);
    EXPECT_EQ(store.AddKey(Id("P/U/Second/1"), Key("second")), kKeyStoreOk);
    // The mask leaves the permission bits alone, so this demands exactly read and write for the
    // owner and nothing for the group or others.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::mask,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    TClientDataSet onDisk;
    onDisk.LoadFromFile(path);
    // Saving writes the whole dataset and not the last change alone, so both the key whose write
    // failed and the new one are there.
    EXPECT_EQ(onDisk.RecordCount(), 2);
}

TEST(KeyStoreFile, DamagedOrForeignFilesAreRefused) {
    testsupport::TempDir dir;
    const std::string good = dir.file("good.cds");
    WriteEmptyStore(good);
    const std::string bytes = testsupport::ReadBytes(good);
    // Makes sure the file has enough content for the changes below to hit something: both work at
    // half its length.
    ASSERT_GT(bytes.size(), 20u);

    std::string flipped = bytes;
    // XOR with a value other than zero is certain to change the byte, and the length of the file
    // stays as it was.
    flipped[bytes.size() / 2] = static_cast<char>(flipped[bytes.size() / 2] ^ 0x5A);
    testsupport::WriteBytes(dir.file("flipped.cds"), flipped);
    testsupport::WriteBytes(dir.file("cut.cds"), bytes.substr(0, bytes.size() / 2));
    testsupport::WriteBytes(dir.file("empty.cds"), "");
    testsupport::WriteBytes(dir.file("text.cds"), "Kind;KType;Group;Nid\nP;R;K;1\n");
    {
        // This file loads without trouble as a dataset; it lacks columns that a store needs, so
        // the refusal must come from a check of the columns.
        TClientDataSet foreign;  // a sound dataset file that is not a key store
        foreign.FieldDefs().Add("Kind", ftString, 1);
        foreign.FieldDefs().Add("Nid", ftInteger);
        foreign.CreateDataSet();
        foreign.SaveToFile(dir.file("foreign.cds"));
    }

    // "missing.cds" is not written anywhere, so it stands for a file that does not exist.
    for (const char* name : {"flipped.cds", "cut.cds", "empty.cds", "text.cds", "foreign.cds", "missing.cds"}) {
        SCOPED_TRACE(name);
        TClientDataSet ds;
        ds.SetFileName(dir.file(name));
        TSecurityKeyStore store;
        EXPECT_EQ(store.OpenStore(&ds), kKeyStoreOpenFailed);
        // OpenStore opened this dataset itself and therefore closes it again when it refuses the
        // content.
        EXPECT_FALSE(ds.Active());
        TSecurityKeyRecord out;
        // A refused dataset is not kept attached, so later calls answer as if OpenStore had not
        // been called.
        EXPECT_EQ(store.GetKey(Id("P/R/K/1"), out), kKeyStoreNoDataSet);
        EXPECT_EQ(store.CloseStore(), kKeyStoreNoDataSet);
    }
    EXPECT_EQ(testsupport::ReadBytes(dir.file("flipped.cds")), flipped) << "a refused file is left as it was";

    // A dataset that was open already stays open when it is refused.
    TClientDataSet open;
    open.LoadFromFile(dir.file("foreign.cds"));
    TSecurityKeyStore store;
    EXPECT_EQ(store.OpenStore(&open), kKeyStoreOpenFailed);
    // The caller had opened this dataset, so the store leaves its state to the caller.
    EXPECT_TRUE(open.Active());
}

// The signature context finds its keys in a real store kept in a file, deciphers the stored
// passphrase with the signing password and signs; a second program run signs from the file.
TEST(KeyStoreDigiSign, SignatureContextFetchesKeysFromTheStore) {
    pgptest::BindEngine();
    constexpr char kSigningPassword[] = "Подпись-2024";
    testsupport::TempDir dir;
    const std::string path = dir.file("SecuKeyStore.CDSP");
    WriteEmptyStore(path);
    const std::string text = "Заявка;1;2";
    std::string signedText;
    {
        TClientDataSet ds;
        ds.SetFileName(path);
        TSecurityKeyStore store;
        ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);
        TDigiSignContext ctx(kPGPSecuPkgA);
        ctx.SetPassword(kSigningPassword);
        ASSERT_EQ(ctx.SetKeyStore(&store), SCTX_OK);

        std::string sealed;
        // The passphrase is enciphered under the context's password, which must be set first. The
        // store then holds the key together with this sealed form, and the context undoes it when
        // it fetches the key.
        ASSERT_EQ(ctx.EncryptWithPassword(pgptest::kKeyCPassphrase, sealed), SCTX_OK);
        ASSERT_EQ(store.AddKey(Id("P/R/KC/1"), Key(pgptest::KeyC().secretKey, sealed)), kKeyStoreOk);
        ASSERT_EQ(store.AddKey(Id("P/U/KC/1"), Key(pgptest::KeyC().publicKey, "")), kKeyStoreOk);

        ASSERT_EQ(ctx.SignBuff(text, Id("P/R/KC/1"), signedText), SCTX_OK);
        // The signed text begins with a line that names the signing key.
        EXPECT_EQ(signedText.rfind("BSecurityKeyId(P/R/KC/1)\r\n", 0), 0u);
        ASSERT_EQ(ctx.RegisteredKeys().size(), 1u);
        // The context keeps the key it fetched, with the passphrase already deciphered.
        EXPECT_EQ(ctx.RegisteredKeys()[0].passphrase, pgptest::kKeyCPassphrase);

        std::string out;
        // SignBuff and FindKey report the same missing key each with a code of its own, so callers
        // must not compare one with the other's constants.
        EXPECT_EQ(ctx.SignBuff(text, Id("P/R/NONE/1"), out), SCTX_NOT_FIND_KEY);
        EXPECT_EQ(ctx.FindKey(Id("P/R/NONE/1")), kFindKeyStoreFailed);
    }
    TClientDataSet ds;
    ds.SetFileName(path);
    TSecurityKeyStore store;
    ASSERT_EQ(store.OpenStore(&ds), kKeyStoreOk);
    // Nothing passes from the first run to this one except the store file and the signed text.
    TDigiSignContext ctx(kPGPSecuPkgA);
    ctx.SetPassword(kSigningPassword);
    ASSERT_EQ(ctx.SetKeyStore(&store), SCTX_OK);
    BSecurityKeyId signer;
    std::string out;
    ASSERT_EQ(ctx.VerifyBuff(signedText, signer, out), SCTX_OK);
    // The text was signed with P/R/KC/1, yet verifying names P/U/KC/1: the public key of the pair
    // is the one that was used for the check.
    EXPECT_EQ(signer, Id("P/U/KC/1"));
    // Verifying gives the text back with a line break added at its end.
    EXPECT_EQ(out, text + "\n");
    std::string again;
    EXPECT_EQ(ctx.SignBuff(text, Id("P/R/KC/1"), again), SCTX_OK);

    // Another signing password cannot decipher the stored passphrase.
    TDigiSignContext stranger(kPGPSecuPkgA);
    stranger.SetPassword("another password");
    ASSERT_EQ(stranger.SetKeyStore(&store), SCTX_OK);
    // The key itself is found in the store, so the code speaks of the passphrase and not of a
    // failed look-up.
    EXPECT_EQ(stranger.FindKey(Id("P/R/KC/1")), kFindKeyBadPassphrase);
}

}  // namespace
