// The crypto-context cache: its three message routines on records of every format version in
// both directions, what each keeps and rewrites and who owns the record afterwards; the
// refusals (an unauthorised context, a part outside the record, a result no record can hold);
// a package that fails and recovers; the slots (wildcard servers, clearing, steps on no slot).

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/session/AutorizeFixtures.h"
#include "tests/support/LogRecorder.h"

namespace {

using namespace autorizefixtures;

// The body routine is handed this key by its caller; the other two routines get no key argument
// and work with the item's context alone.
constexpr char kBodyKey[] = "00112233445566778899AABBCCDDEEFF";

// The choice decides three things in the tests below: which function Run calls, which flag bit the
// sealed record must carry, and how many leading bytes stay readable. Whole keeps the fixed
// header; Body and Data keep everything up to DataAt(ver).
enum class Routine { Whole, Body, Data };

const char* Name(Routine r) {
    switch (r) {
        case Routine::Whole: return "t_message_set_cript";
        case Routine::Body: return "t_message_set_cript_telo";
        case Routine::Data: return "t_message_set_cript3";
    }
    // The switch has no default, so this serves a value outside the enum and gives the function a
    // return on that path.
    return "";
}

// A packet-like body: a header of its own and rows that repeat, as table packets do.
std::string Body(std::size_t size) {
    std::string body = "=UDSstruc=";
    // Whole rows are added until the size is reached or passed, and the resize then cuts the tail.
    // For 50 bytes, the header's 10 and three rows of 19 make 67, which is cut to 50.
    for (int row = 0; body.size() < size; ++row) body += "row " + std::to_string(row) + ";share;1250.5;";
    body.resize(size);
    return body;
}

// The first `kept` bytes without what a routine rewrites there: the flags, `len` and, when it
// follows the data, `l`.
std::string Kept(const std::string& bytes, std::size_t kept, int ver, bool withL) {
    std::string prefix = bytes.substr(0, kept);
    // `len` takes two bytes, so both are cleared. Both sides of a comparison must go through this
    // function with the same arguments, or the cleared bytes themselves would differ.
    prefix[msgoff::flags] = prefix[msgoff::len] = prefix[msgoff::len + 1] = 0;
    // Four bytes are replaced by four zeros, so the prefix keeps its length. `l` lies at one
    // offset in version 2 and at another in versions 3 and 6; the other versions have nothing
    // cleared here. `kept` must reach past `l`, because replace throws when its offset lies beyond
    // the string.
    if (withL && (ver == 2 || ver == 3 || ver == 6)) prefix.replace(ver == 2 ? msgoff::l2 : msgoff::l3, 4, 4, '\0');
    return prefix;
}

class AutorizeCache : public ::testing::Test {
protected:
    // Runs a routine on a record the way its callers own records; released tells whether the
    // record handed in is gone afterwards.
    PMessageRecord Run(Routine routine, char direction, PMessageRecord record, bool& released) {
        // A raw pointer is enough here: the fixture's `a` owns a share of the item for the whole
        // test.
        Ttautorize_work_cesh_item* item = a.item.get();
        PMessageRecord out;
        switch (routine) {
            case Routine::Whole:
                out = t_message_set_cript(direction, record, item, item->option_bits);
                // This routine takes the pointer by reference, so a null pointer afterwards means
                // it took the record over; on a refusal the record is still there.
                released = !record;
                return out;
            case Routine::Data:
                // The record is moved into the routine's own parameter, so it is gone whether or
                // not a result comes back.
                released = true;
                return t_message_set_cript3(direction, std::move(record), item, item->option_bits);
            case Routine::Body: {
                // This routine returns a separate record, so the bytes are copied first to show
                // that the input was read and not changed.
                const std::string before = Bytes(*record);
                out = a.cache.t_message_set_cript_telo(direction, *record, kBodyKey, item->option_bits, item);
                released = false;
                EXPECT_EQ(Bytes(*record), before) << "the given record is left as it was";
                return out;
            }
        }
        return out;
    }

    // Declared before `a`, so it is built before the context and destroyed after it. The logon
    // that AuthorisedCache goes through can then be dumped when a test finds the item
    // unauthorised.
    LogLines log;
    AuthorisedCache a;
};

TEST_F(AutorizeCache, EveryVersionEveryRoutineBothWays) {
    // Without this stop an unauthorised item would let clear records out unchanged, and the checks
    // below would fail for a misleading reason.
    ASSERT_TRUE(a.item->au.load()) << log.Dump();
    const std::string data = Body(300);
    for (int ver = 1; ver <= 6; ++ver) {
        for (Routine routine : {Routine::Whole, Routine::Body, Routine::Data}) {
            SCOPED_TRACE(std::string(Name(routine)) + " ver=" + std::to_string(ver));
            // Built from a record of its own, because the one passed to Run is consumed.
            const std::string original = Bytes(*Record(ver, data));
            const std::uint8_t bit = routine == Routine::Whole  ? MSG_FLAG_CRIPT_ALL
                                     : routine == Routine::Body ? MSG_FLAG_CRIPT_TELO
                                                                : MSG_FLAG_CRIPT_DATA;
            const std::size_t kept = routine == Routine::Whole ? kMsgHeaderLen : DataAt(ver);

            bool released = false;
            PMessageRecord sealed = Run(routine, '1', Record(ver, data), released);
            ASSERT_TRUE(sealed) << log.Dump();
            EXPECT_EQ(released, routine != Routine::Body);
            EXPECT_EQ(sealed->flags(), bit);
            // The length field must follow the new size, since enciphering changes the number of
            // bytes after the kept prefix.
            EXPECT_EQ(sealed->len(), sealed->Size());
            const std::string bytes = Bytes(*sealed);
            // The kept prefix is the record's own, but for what the routine rewrites.
            const bool withL = routine == Routine::Data;
            EXPECT_EQ(Kept(bytes, kept, ver, withL), Kept(original, kept, ver, withL));
            EXPECT_NE(bytes.substr(kept), original.substr(kept));
            if (routine != Routine::Whole && (ver == 2 || ver == 3 || ver == 6)) {
                // In versions 2, 3 and 6 the two routines treat `l` differently. With 300 bytes of
                // data, Body leaves 300 there although the enciphered part has another length,
                // while Data writes the enciphered length, which is the record's size less the
                // kept prefix.
                const std::int32_t l = sealed->I32(ver == 2 ? msgoff::l2 : msgoff::l3);
                // The body keeps the plain data's length; addressed data tells its own.
                EXPECT_EQ(l, routine == Routine::Body ? static_cast<std::int32_t>(data.size())
                                                      : static_cast<std::int32_t>(sealed->Size() - kept));
            }
            if (routine == Routine::Whole) {
                // The server's side of the same context reads it.
                std::string plain;
                // Length and mode share one argument: the length sits in the low bits and the
                // option bits above it. With option bits of 3 << 24, a 300-byte part would give
                // 0x0300012C.
                ASSERT_EQ(a.server->DecryptMessage(
                              bytes.substr(kept), static_cast<std::uint32_t>(bytes.size() - kept) | a.item->option_bits,
                              {}, plain),
                          SCTX_OK);
                EXPECT_EQ(plain, original.substr(kept));
            }

            // Opening must bring back the flags, `len` and `l` as well as the data, so the whole
            // record is compared and nothing is masked.
            PMessageRecord opened = Run(routine, '2', std::move(sealed), released);
            ASSERT_TRUE(opened) << log.Dump();
            EXPECT_EQ(Bytes(*opened), original);
        }
    }
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(AutorizeCache, BodyKeyWithoutItemUsesTheDefaultContext) {
    const std::string original = Bytes(*Record(3, Body(120)));
    // With no item there is nothing to read option bits from, so the test passes them itself. Both
    // directions need the same key and the same bits.
    PMessageRecord sealed = a.cache.t_message_set_cript_telo('1', *Record(3, Body(120)), kBodyKey, 3 << 24, nullptr);
    ASSERT_TRUE(sealed) << log.Dump();
    PMessageRecord opened = a.cache.t_message_set_cript_telo('2', *sealed, kBodyKey, 3 << 24, nullptr);
    ASSERT_TRUE(opened) << log.Dump();
    EXPECT_EQ(Bytes(*opened), original);
    // No key, no body.
    EXPECT_FALSE(a.cache.t_message_set_cript_telo('2', *sealed, "", 3 << 24, nullptr));
    EXPECT_EQ(log.Containing("error|t_message_set_cript_telo napr=2 : не задан ключ"), 1) << log.Dump();
}

TEST_F(AutorizeCache, RecordWithoutDataOnlyTogglesTheFlag) {
    PMessageRecord r = Record(1, "");
    // Ownership moves from `r` to the result, so the address is noted beforehand to prove that no
    // new record was made.
    TMessageRecord* same = r.get();
    // A version 1 record without data ends at its header, which leaves nothing to encipher. The
    // flag is still set and cleared, so both ends see the same sequence of states as for a record
    // with data.
    PMessageRecord sealed = t_message_set_cript('1', r, a.item.get(), a.item->option_bits);
    ASSERT_EQ(sealed.get(), same);
    EXPECT_EQ(sealed->flags(), MSG_FLAG_CRIPT_ALL);
    PMessageRecord opened = t_message_set_cript('2', sealed, a.item.get(), a.item->option_bits);
    ASSERT_EQ(opened.get(), same);
    EXPECT_EQ(opened->flags(), 0);
}

TEST_F(AutorizeCache, ReconnectRecordOfVersion3KeepsItsAddressBlock) {
    const std::string data = Body(100);
    for (int ver : {3, 1}) {
        SCOPED_TRACE(ver);
        PMessageRecord r = Record(ver, data, "syst", "reco");
        const std::string original = Bytes(*r);
        PMessageRecord sealed = t_message_set_cript('1', r, a.item.get(), a.item->option_bits);
        ASSERT_TRUE(sealed) << log.Dump();
        // For this kind of record in version 3, the whole-record routine starts enciphering at
        // data3 instead of right after the header, so the address block stays readable. The
        // version 1 round shows that the exception depends on the version as well as on the
        // record's kind.
        const std::size_t kept = ver == 3 ? msgoff::data3 : kMsgHeaderLen;
        const std::string bytes = Bytes(*sealed);
        EXPECT_EQ(Kept(bytes, kept, ver, ver == 3), Kept(original, kept, ver, ver == 3));
        if (ver == 3) {
            // Since enciphering starts at the data here, `l` is rewritten to the enciphered
            // length, just as the addressed-data routine does it. That is why Kept masks `l` for
            // version 3 in this test.
            EXPECT_EQ(sealed->I32(msgoff::l3), static_cast<std::int32_t>(sealed->Size() - kept));
        }
        PMessageRecord opened = t_message_set_cript('2', sealed, a.item.get(), a.item->option_bits);
        ASSERT_TRUE(opened);
        EXPECT_EQ(Bytes(*opened), original);
    }
}

TEST_F(AutorizeCache, UnauthorisedItemRefusesWhatArrivesAndLetsClearRecordsOut) {
    a.item->au = false;
    const std::int32_t bits = a.item->option_bits;
    // Whole: an enciphered arrival is refused and stays the caller's; a clear one goes as it is.
    PMessageRecord in = Record(1, "abc");
    in->set_flags(MSG_FLAG_CRIPT_ALL);
    // Direction '2' is for what arrives and '1' for what is sent. The refusal shows as a null
    // result, and the caller's pointer must stay filled so that it can still deal with the record.
    EXPECT_FALSE(t_message_set_cript('2', in, a.item.get(), bits));
    EXPECT_TRUE(in);
    PMessageRecord out = Record(1, "abc");
    TMessageRecord* same = out.get();
    PMessageRecord sent = t_message_set_cript('1', out, a.item.get(), bits);
    EXPECT_EQ(sent.get(), same);
    EXPECT_EQ(sent->flags(), 0);
    // Addressed data: the arrival is refused (and freed), the clear record goes as it is.
    PMessageRecord in3 = Record(3, "abc");
    in3->set_flags(MSG_FLAG_CRIPT_DATA);
    // The bits were copied to a local before the calls, and the record is moved in, so after this
    // refusal the caller has nothing left to free.
    EXPECT_FALSE(t_message_set_cript3('2', std::move(in3), a.item.get(), bits));
    PMessageRecord sent3 = t_message_set_cript3('1', Record(3, "abc"), a.item.get(), bits);
    ASSERT_TRUE(sent3);
    EXPECT_EQ(sent3->flags(), 0);
    EXPECT_EQ(log.Containing("error|t_message_set_cript napr=2 : криптоконтекст не авторизован"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|t_message_set_cript3 napr=2 : криптоконтекст не авторизован"), 1) << log.Dump();
}

TEST_F(AutorizeCache, PackageThatFailsTwiceSucceedsAtTheThirdAttempt) {
    int calls = 0;
    // The hook stands in front of the package: two calls fail, then it forwards to the real
    // context, so the third attempt yields a proper result. It captures `calls` by reference,
    // which must outlive its use.
    a.item->context_call = [&calls](TSecurityContext& context, bool encipher, std::string_view data,
                                    std::uint32_t lengthAndMode, std::string_view key, std::string& out) {
        if (++calls <= 2) return SCTX_GENERAL_ERROR;
        return encipher ? context.EncryptMessage(data, lengthAndMode, key, out)
                        : context.DecryptMessage(data, lengthAndMode, key, out);
    };
    PMessageRecord r = Record(1, Body(50));
    EXPECT_TRUE(t_message_set_cript('1', r, a.item.get(), a.item->option_bits));
    EXPECT_EQ(calls, 3);
    // Steps are numbered from 0, so calls 1, 2 and 3 are steps 0, 1 and 2, and success on the
    // third call is logged as step 2. The two failures before it must leave no error line.
    EXPECT_EQ(log.Count("txt|t_message_set_cript.EncryptMessage=SCTX_OK STEP #2"), 1) << log.Dump();
    EXPECT_EQ(log.Containing("error|"), 0) << log.Dump();
}

TEST_F(AutorizeCache, PackageThatAlwaysFailsIsTriedNineTimes) {
    int calls = 0;
    a.item->context_call = [&calls](TSecurityContext&, bool, std::string_view, std::uint32_t, std::string_view,
                                    std::string&) {
        ++calls;
        return SCTX_GENERAL_ERROR;
    };
    PMessageRecord r = Record(3, Body(50));
    // The data is in fact clear; the flag makes the routine treat the record as an enciphered
    // arrival and so reach the package call.
    r->set_flags(MSG_FLAG_CRIPT_ALL);
    EXPECT_FALSE(t_message_set_cript('2', r, a.item.get(), a.item->option_bits));
    EXPECT_TRUE(r);  // still the caller's
    // Nine calls are steps 0 to 8, which is why the error line names step 8.
    EXPECT_EQ(calls, 9);
    EXPECT_EQ(log.Containing("error|t_message_set_cript napr=2 : ошибка криптования: SCTX_GENERAL_ERROR STEP #8 ["), 1)
        << log.Dump();
    EXPECT_EQ(log.Containing("error|                    soob=clas=tabl"), 1) << log.Dump();
}

TEST_F(AutorizeCache, ResultsNoRecordCanHoldAndPartsOutsideTheRecordAreRefused) {
    // 40,000 random bytes do not compress: enciphered they are longer than 65,535.
    std::mt19937 random(7);
    std::string noise(40000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    PMessageRecord big = Record(1, noise);
    // `len` is two bytes wide and can state at most 65,535. The refusal comes after the
    // enciphering, and the record given must still be the caller's.
    EXPECT_FALSE(t_message_set_cript('1', big, a.item.get(), a.item->option_bits));
    EXPECT_TRUE(big);
    EXPECT_EQ(log.Containing("error|t_message_set_cript napr=1 : результат длиннее 65535 байт"), 1) << log.Dump();

    // `l` claims more than the record holds, or less than nothing.
    for (const std::int32_t l : {1000, -4}) {
        SCOPED_TRACE(l);
        // Lines are counted from this mark, so the second round does not include the three errors
        // of the first.
        const std::size_t mark = log.Size();
        PMessageRecord r = Record(3, "abc");
        r->PutI32(msgoff::l3, l);
        // The body routine goes first because it leaves `r` alone; the addressed-data call after
        // it consumes the record.
        EXPECT_FALSE(a.cache.t_message_set_cript_telo('1', *r, kBodyKey, a.item->option_bits, a.item.get()));
        EXPECT_FALSE(t_message_set_cript3('1', std::move(r), a.item.get(), a.item->option_bits));
        // The whole-record routine depends on `l` when it keeps the address block, so a reconnect
        // record of version 3 is needed to reach its check.
        PMessageRecord reco = Record(3, "abc", "syst", "reco");
        reco->PutI32(msgoff::l3, l);
        EXPECT_FALSE(t_message_set_cript('1', reco, a.item.get(), a.item->option_bits));
        EXPECT_EQ(log.Containing("error|t_message_set_cript", mark), 3) << log.Dump();
    }
}

TEST_F(AutorizeCache, WildcardServerTakesTheFirstNameAskedFor) {
    EXPECT_EQ(autorize_item_server_name(a.item.get()), "?");
    // The item was made for "?", and the first search that names a server binds that name to it.
    // From then on "beta" finds nothing, and "alpha" still fails when the letter is 'c' instead of
    // 's'.
    EXPECT_EQ(a.cache.find_contecst(0, 0, 's', "?", "alpha", "", 0, 0), a.slot);
    EXPECT_EQ(autorize_item_server_name(a.item.get()), "alpha");
    EXPECT_EQ(a.cache.find_contecst(0, 0, 's', "?", "beta", "", 0, 0), -1);
    EXPECT_EQ(a.cache.find_server("alpha"), a.slot);
    EXPECT_EQ(a.cache.find_contecst(0, 0, 'c', "?", "alpha", "", 0, 0), -1);
    EXPECT_EQ(autorize_item_text(a.item.get()), "C:s alpha # trader (-1--1) st=0");
}

TEST_F(AutorizeCache, ClearedSlotsGiveNoItemAndAreUsedAgain) {
    EXPECT_FALSE(a.cache.get_item(a.slot + 1));
    EXPECT_FALSE(a.cache.get_item(-1));
    a.cache.set_current_index(a.slot);
    a.cache.clear();
    // The current index has to be reset too, or it would point at a slot that no longer holds an
    // item.
    EXPECT_EQ(a.cache.current_index(), -1);
    EXPECT_FALSE(a.cache.get_item(a.slot));
    EXPECT_FALSE(a.cache.item_ready(a.slot));
    EXPECT_EQ(log.Containing("debug|удаляем контекст авторизации (clear): C:s ? # trader"), 1) << log.Dump();
    // The item the test still holds lives on and still works.
    PMessageRecord r = Record(1, "abc");
    // The cache dropped its share, but the test's own share keeps the context alive, as it would
    // for a routine at work during a clear.
    EXPECT_TRUE(t_message_set_cript('1', r, a.item.get(), a.item->option_bits));
    // A record for the cleared slot is dropped, never sent as it is.
    EXPECT_FALSE(a.cache.cript_message(a.slot, '1', Record(1, "abc")));
    EXPECT_EQ(log.Containing("error|Tautorize_work_cesh.cript_message: нет криптоконтекста"), 1);

    std::string error;
    // The cleared slot is handed out again before a new one is added, so the index equals the old
    // one.
    EXPECT_EQ(a.cache.begin_user_work(0, 0, 'C', 's', kUser, {}, {}, {}, "?", {}, -1, -1, kPassword, error), a.slot);
    EXPECT_EQ(a.cache.next_chag(5, {}, error), -1);
    EXPECT_EQ(log.Count("sec|next_chag: не найден пользователь: 5"), 1) << log.Dump();
    // A context refuses an empty secure value: the item stays in its slot.
    EXPECT_EQ(a.cache.begin_user_work(0, 0, 'C', 's', kUser, {}, {}, {}, "other", {}, -1, -1, "", error), -1);
    EXPECT_EQ(error, "begin_user_work: UsedSecureParam trader=SCTX_GENERAL_ERROR");
    // The previous logon filled a.slot again, so this one went to the next slot. The caller gets
    // -1 and an error text, yet the item is there, so a failed start does not mean an empty slot.
    EXPECT_TRUE(a.cache.get_item(a.slot + 1));
}

TEST(AutorizeStatusText, NamesEveryStatus) {
    // The named codes are 0 to 5 and 9. The last two rows probe the gap after 5 and a negative
    // value, and both must give the name for undefined codes.
    const struct {
        int status;
        const char* name;
    } cases[] = {{0, "SCTX_GENERAL_ERROR"},
                 {1, "SCTX_INVALID_TOKEN"},
                 {2, "SCTX_CONTINUE_NEEDED"},
                 {3, "SCTX_COMPLETED"},
                 {4, "SCTX_NOT_AUTHORIZED"},
                 {5, "SCTX_MESSAGE_ALTERED"},
                 {9, "SCTX_OK"},
                 {6, "SCTX_NOT_DEFINED"},
                 {-1, "SCTX_NOT_DEFINED"}};
    for (const auto& c : cases) EXPECT_EQ(SCTX_status_text(c.status), c.name) << c.status;
}

}  // namespace
