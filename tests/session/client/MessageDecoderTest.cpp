// The decoder of received records: the address block of every format version read at its exact
// offsets, malformed records refused without reading outside them, the crypto context looked
// up by side, and the encipherment that counts.

#include "session/client/TTCP_message_obrab.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/foundation/FreshLog.h"
#include "session/client/ApServ_work_util.h"
#include "tests/session/DecoderFakes.h"

namespace {

using namespace decoderfakes;

// Exercises a record decoder against records built byte by byte, with fakes standing in for the
// type registry and the crypto services. A test gives a decoder a record through set_record, then
// calls meso_into_param, calculate_cripto_context and meso_addr_decript in that order, since the
// later steps use the fields and the context index that the earlier ones fill in. The builder
// functions lay out one well-formed record per format version, and the tests patch or encipher
// those to reach a particular branch. Decoded data is checked by pointer as well as by content,
// because it must point into the record that the decoder currently holds.
class MessageDecoderTest : public FreshLog {
protected:
    void SetUp() override {
        // The base fixture comes up first and goes down last, so the log recorder that Lines reads
        // covers everything this fixture does.
        FreshLog::SetUp();
        MakeReady();
        // This flag is set through a free function and outlives a test, so each test starts by
        // putting it back to a known value.
        ApServ_set_torg_systems_ready(false);
        registry = std::make_unique<FakeTypeRegistry>();
    }
    void TearDown() override {
        // Released before the base teardown, the reverse of the order in SetUp, which is why the
        // registry is held by pointer and not as a plain member.
        registry.reset();
        FreshLog::TearDown();
    }

    // The lines of a category, in order, of those written from line number `from` on.
    std::vector<std::string> Lines(const std::string& category, std::size_t from = 0) const {
        std::vector<std::string> out;
        // One snapshot is taken and filtered. `from` counts lines of all categories, so it has to
        // come from recorder.Size(), not from the size of an earlier result; a value past the end
        // gives an empty list.
        const std::vector<LoggedLine> all = recorder.Lines();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].category == category) out.push_back(all[i].text);
        return out;
    }

    // GoogleTest builds a new fixture object for each test, so settings made here do not leak into
    // the next one. Decoders read it live: a change made after construction is seen, as the change
    // of options before reset() shows.
    FakeDecoderServices services;
    std::unique_ptr<FakeTypeRegistry> registry;
};

// ---- records of each version at their exact offsets ------------------------------------------------

PMessageRecord Version1() {
    // 115 is the 15-byte header plus 100 bytes of data. Version 1 has no address block, so the
    // data starts right at 15.
    auto r = Rec(1, 0, "tst ", "1   ", 115);
    Bytes(*r, 15, std::string(100, 'x'));
    return r;
}

PMessageRecord Version2() {
    // 60 is the data's start at 55 plus the five bytes of "hello". A counted text takes 18 bytes,
    // one for its length and 17 for its characters, which is why the name at 15 is followed by the
    // one at 33 and that by the length field at 51.
    auto r = Rec(2, 0, "syst", "txt1", 60);
    Counted(*r, 15, "TORG_CB");
    Counted(*r, 33, "APP1");
    // The data length stated in the record. It must agree with what is left after 55, so a test
    // that changes the data has to change this too.
    r->PutI32(51, 5);
    Bytes(*r, 55, "hello");
    return r;
}

// Versions 3 and 6 share their address block; version 6 has the text mark at 89.
PMessageRecord Client(int ver, std::int32_t userNumber, std::int32_t contextNumber, std::string_view data) {
    // The mark byte at 89 pushes the data of version 6 one byte further, to 90; the fields before
    // it are the same in both versions.
    const std::size_t start = ver == 6 ? 90 : 89;
    auto r = Rec(ver, 0, "tabl", "sen1", start + data.size());
    Counted(*r, 15, "TORG_CB");
    Counted(*r, 33, "APP1");
    // The two thread numbers differ from each other and from the other numbers, so that a decoder
    // reading a neighbouring field is caught.
    r->PutI32(51, 7);
    r->PutI32(55, 8);
    Counted(*r, 59, "alpha");
    // Both numbers at -1 make the record a server's in the context lookup; any other pair makes it
    // a client's.
    r->PutI32(77, userNumber);
    r->PutI32(81, contextNumber);
    // The stated length covers the data alone, without the mark byte of version 6.
    r->PutI32(85, static_cast<std::int32_t>(data.size()));
    if (ver == 6) r->PutU8(89, 1);
    Bytes(*r, start, data);
    return r;
}

PMessageRecord Version4(std::uint16_t type, std::uint16_t service, std::string_view data) {
    // Version 4 has no length field: its data runs from 41 to the end of the record, so the size
    // given here is what sets data_len. "order" makes a record of 46 bytes.
    auto r = Rec(4, 0, "torg", "", 41 + data.size());
    // The type and service are numbers kept in the header, not in the address block. The service
    // group is derived from the service code: 7 gives TORG_COM/MAIN.
    r->set_tip_codes(type, service);
    Counted(*r, 15, "SRV9");
    r->PutI32(33, 21);
    r->PutI32(37, 22);
    Bytes(*r, 41, data);
    return r;
}

PMessageRecord Version5(std::uint16_t type, std::uint16_t service, std::string_view data) {
    // Version 5 carries neither names nor thread numbers, only the header codes, so the data
    // follows the 15-byte header directly and again runs to the end of the record.
    auto r = Rec(5, 0, "torg", "", 15 + data.size());
    r->set_tip_codes(type, service);
    Bytes(*r, 15, data);
    return r;
}

// A record with the field at offset overwritten by value, as wide as value's type.
template <class T>
PMessageRecord Patch(PMessageRecord r, std::size_t offset, T value) {
    // The width is picked at compile time from the type of value, so callers spell it out, as in
    // std::uint16_t{54}. A plain int would overwrite four bytes and spill into the fields after a
    // narrower one.
    if constexpr (sizeof(T) == 1) r->PutU8(offset, value);
    if constexpr (sizeof(T) == 2) r->PutU16(offset, value);
    if constexpr (sizeof(T) == 4) r->PutI32(offset, value);
    return r;
}

// One row of the version table. A number the version does not carry is expected as -1 and a name
// it does not carry as an empty string.
struct Expected {
    const char* name;
    // A factory and not a record, because set_record takes ownership and the rows of a const table
    // cannot be moved from.
    std::function<PMessageRecord()> make;
    std::string wservis, server, sour;
    std::int32_t thread_n, thread_a, user_n, context_n, tip_soob, tip_servis;
    const char* table;  // of the message type; nullptr: none
    // Counted from the start of the record, header included, so it can be added directly to
    // record()->Data().
    std::int32_t data_offset;
    std::string data;
};

// Proves the offsets by giving the fields of each version distinct values. For versions 4 and 5
// the group comes from the service code, and the source is the part of the group after its slash:
// code 7 gives TORG_COM/MAIN and therefore MAIN, while code 8 gives TORG_CB, which has no slash
// and leaves the source empty.
TEST_F(MessageDecoderTest, EveryVersionIsReadAtItsOffsets) {
    const std::vector<Expected> cases = {
        {"version 1", Version1, "", "", "", -1, -1, -1, -1, -1, -1, nullptr, 15, std::string(100, 'x')},
        {"version 2", Version2, "TORG_CB", "APP1", "", -1, -1, -1, -1, -1, -1, nullptr, 55, "hello"},
        {"version 3", [] { return Client(3, 12, 3, "rows"); }, "TORG_CB", "APP1", "alpha", 7, 8, 12, 3, -1, -1, nullptr,
         89, "rows"},
        {"version 4", [] { return Version4(5, 7, "order"); }, "TORG_COM/MAIN", "SRV9", "MAIN", 21, 22, -1, -1, 5, 7,
         "tor_tab_zav", 41, "order"},
        {"version 5", [] { return Version5(12, 8, "deal"); }, "TORG_CB", "", "", -1, -1, -1, -1, 12, 8, "tor_tab_sdel",
         15, "deal"},
        {"version 6", [] { return Client(6, -1, -1, "text"); }, "TORG_CB", "APP1", "alpha", 7, 8, -1, -1, -1, -1,
         nullptr, 90, "text"},
        // A message type that the registry does not know leaves the type empty; the service
        // group is what decides.
        {"version 5, unknown type", [] { return Version5(99, 7, "x"); }, "TORG_COM/MAIN", "", "MAIN", -1, -1, -1, -1,
         99, 7, nullptr, 15, "x"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.name);
        TTCP_message_obrab d(services);
        d.set_record(c.make());
        // Decoding must succeed before the fields mean anything, so a failure stops the test here
        // and prints the decoder's own reason.
        ASSERT_TRUE(d.meso_into_param()) << d.refusal();
        EXPECT_EQ(d.refusal(), "");
        EXPECT_EQ(d.wservis, c.wservis);
        EXPECT_EQ(d.server, c.server);
        EXPECT_EQ(d.sour, c.sour);
        EXPECT_EQ(d.thread_n, c.thread_n);
        EXPECT_EQ(d.thread_a, c.thread_a);
        EXPECT_EQ(d.user_n, c.user_n);
        EXPECT_EQ(d.context_n, c.context_n);
        EXPECT_EQ(d.tip_soob, c.tip_soob);
        EXPECT_EQ(d.tip_servis, c.tip_servis);
        if (c.table) {
            // An assertion that stops the test, since the next line follows the pointer.
            ASSERT_NE(d.soob, nullptr);
            EXPECT_EQ(d.soob->table_name, c.table);
        } else {
            EXPECT_EQ(d.soob, nullptr);
        }
        EXPECT_EQ(d.data_offset, c.data_offset);
        // The length is settled before the string below is built from the raw pointer; a shorter
        // data_len must not lead to a read past the data.
        ASSERT_EQ(d.data_len, static_cast<std::int32_t>(c.data.size()));
        EXPECT_EQ(d.data, d.record()->Data() + c.data_offset);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data), c.data.size()), c.data);
        // meso_into_param by itself neither finds a context nor marks anything as enciphered; both
        // are left to the later calls.
        EXPECT_EQ(d.context_index, -1);
        EXPECT_FALSE(d.enciphered);
    }
    // No record here has an enciphered body, so decoding had no reason to ask for a trading
    // system's key, and the context lookup belongs to calculate_cripto_context.
    EXPECT_TRUE(services.lookups.empty());
    EXPECT_TRUE(services.torgAsked.empty());
}

// Sets the length byte and the stored characters independently, in all three counted fields at
// once. A length of 3 over "ABCDEFG" reads "ABC", and 30 or 255 is cut to 17, so a bad length byte
// shortens to the field and does not refuse the record.
TEST_F(MessageDecoderTest, CountedTextsReadAtMostTheirSeventeenBytes) {
    struct Case {
        int lengthByte;
        std::string stored;
        std::string read;
    };
    const std::vector<Case> cases = {
        {0, "", ""},
        {3, "ABCDEFG", "ABC"},
        {17, "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
        // A length byte above 17 reads as 17: the field holds no more, and the next field is not
        // part of the name.
        {30, "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
        {255, "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthByte);
        auto r = Client(3, 1, 2, "d");
        Counted(*r, 15, c.stored, c.lengthByte);
        Counted(*r, 33, c.stored, c.lengthByte);
        Counted(*r, 59, c.stored, c.lengthByte);
        TTCP_message_obrab d(services);
        d.set_record(std::move(r));
        ASSERT_TRUE(d.meso_into_param()) << d.refusal();
        EXPECT_EQ(d.wservis, c.read);
        EXPECT_EQ(d.server, c.read);
        EXPECT_EQ(d.sour, c.read);
        EXPECT_EQ(d.thread_n, 7);  // the field after the name is read as itself
    }
}

// Each case breaks one thing in an otherwise valid record, so the reason text shows which check
// refused it. Version 2 with a stated length of 6 has only 60 - 55 = 5 bytes left, which is the
// smallest overrun possible.
TEST_F(MessageDecoderTest, MalformedRecordsAreRefused) {
    struct Case {
        const char* name;
        std::function<PMessageRecord()> make;
        std::string reason;  // a fragment of refusal()
    };
    const std::vector<Case> cases = {
        {"version 2, l past len", [] { return Patch(Version2(), 51, std::int32_t{6}); },
         "длина данных 6 больше остатка записи 5"},
        {"version 3, l past len", [] { return Patch(Client(3, 1, 2, "abc"), 85, std::int32_t{1000}); },
         "длина данных 1000"},
        {"version 6, l past len", [] { return Patch(Client(6, 1, 2, "abc"), 85, std::int32_t{0x7FFFFFFF}); },
         "длина данных 2147483647"},
        {"version 2, negative l", [] { return Patch(Version2(), 51, std::int32_t{-1}); },
         "отрицательная длина данных -1"},
        {"version 3, negative l", [] { return Patch(Client(3, 1, 2, "abc"), 85, std::int32_t{-2147483647 - 1}); },
         "отрицательная длина данных -2147483648"},
        {"version 5, unknown service code", [] { return Version5(5, 99, "x"); }, "неизвестный код сервиса 99"},
        {"version 4, unknown service code", [] { return Version4(5, 0, "x"); }, "неизвестный код сервиса 0"},
        {"version 3, address block cut short", [] { return Rec(3, 0, "tabl", "sen1", 60); }, "за пределами записи"},
        {"version 4, address block cut short",
         [] {
             // One byte less than the 41 that the address block needs, so the thread number at 37
             // is cut short. The codes are set to known ones so that the service check cannot be
             // what refuses the record.
             auto r = Rec(4, 0, "torg", "", 40);
             r->set_tip_codes(5, 7);
             return r;
         },
         "за пределами записи"},
        {"version 2, len short of the data's start", [] { return Patch(Version2(), 3, std::uint16_t{54}); },
         "короче адресного блока (55)"},
        {"version 2, len beyond the bytes held", [] { return Patch(Version2(), 3, std::uint16_t{200}); },
         "неверная длина записи 200"},
        {"header length beyond len", [] { return Patch(Version1(), 2, std::uint8_t{200}); },
         "неверная длина заголовка 200"},
        {"version 3, l past the deciphered body",
         [] { return Patch(EncipherBody(*Client(3, 1, 2, "abcdef"), "k"), 85, std::int32_t{7}); },
         "длина данных 7 больше остатка записи 6"},
        {"version 0", [] { return Rec(0, 0, "syst", "con7", 15); }, "неизвестный формат сообщения 0"},
        {"version 7", [] { return Rec(7, 0, "syst", "con7", 15); }, "неизвестный формат сообщения 7"},
        {"three bytes", [] { return std::make_unique<TMessageRecord>("\x02\x00\x0F", 3); }, "за пределами записи"},
        {"no record", [] { return PMessageRecord(); }, "нет сообщения"},
    };
    // Needed by the case of the deciphered body: with the key known, decoding gets as far as
    // comparing the stated 7 bytes with the 6 that come out of the cipher.
    services.bodyKeys = {{"TORG_CB", "k"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTCP_message_obrab d(services);
        d.set_record(c.make());
        EXPECT_FALSE(d.meso_into_param());
        // A fragment is enough, because the full text may carry more detail; it is printed when
        // the fragment is absent.
        EXPECT_NE(d.refusal().find(c.reason), std::string::npos) << d.refusal();
        // After a refusal the decoder exposes no data at all, even where the header and the names
        // were readable.
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.data_len, 0);
    }
    // The refusals are the dispatcher's to log.
    EXPECT_TRUE(Lines("error").empty());
}

// Versions 1 and 2 carry no identifiers and need no context. For the others the side is 's' only
// when both numbers are -1; with -1 and 4 it is still 'c'. The source name is passed as user and
// as server alike, whichever side is asked for.
TEST_F(MessageDecoderTest, TheContextIsLookedUpBySide) {
    struct Case {
        const char* name;
        std::function<PMessageRecord()> make;
        bool looksUp;
        FakeDecoderServices::Lookup lookup;
    };
    const std::vector<Case> cases = {
        {"version 1", Version1, false, {}},
        {"version 2", Version2, false, {}},
        {"version 3, a client's identifiers",
         [] { return Client(3, 12, 3, "r"); },
         true,
         {12, 3, "alpha", "alpha", "?", 'c'}},
        {"version 6, a server's", [] { return Client(6, -1, -1, "r"); }, true, {-1, -1, "alpha", "alpha", "?", 's'}},
        {"version 6, one identifier -1",
         [] { return Client(6, -1, 4, "r"); },
         true,
         {-1, 4, "alpha", "alpha", "?", 'c'}},
        {"version 4", [] { return Version4(5, 7, "o"); }, true, {-1, -1, "MAIN", "MAIN", "?", 's'}},
        {"version 5", [] { return Version5(12, 8, "d"); }, true, {-1, -1, "", "", "?", 's'}},
    };
    // The slot is both found and authorised, so asking with reporting on must succeed silently for
    // every case.
    services.slot = 4;
    services.readySlots = {4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.lookups.clear();
        TTCP_message_obrab d(services);
        d.set_record(c.make());
        ASSERT_TRUE(d.meso_into_param()) << d.refusal();
        EXPECT_TRUE(d.calculate_cripto_context(true));
        // The call still answers true, and the index stays -1 although the services would have
        // offered slot 4.
        if (!c.looksUp) {
            EXPECT_TRUE(services.lookups.empty());
            EXPECT_EQ(d.context_index, -1);
            continue;
        }
        ASSERT_EQ(services.lookups.size(), 1u);
        const FakeDecoderServices::Lookup& l = services.lookups[0];
        EXPECT_EQ(l.userNumber, c.lookup.userNumber);
        EXPECT_EQ(l.contextNumber, c.lookup.contextNumber);
        EXPECT_EQ(l.user, c.lookup.user);
        EXPECT_EQ(l.server, c.lookup.server);
        EXPECT_EQ(l.appserver, c.lookup.appserver);
        EXPECT_EQ(l.side, c.lookup.side);
        EXPECT_EQ(d.context_index, 4);
    }
    EXPECT_TRUE(Lines("error").empty());
}

// With reporting off, a missing or unauthorised context still answers true, so a caller that
// passes false cannot rely on the answer and has to look at context_index.
TEST_F(MessageDecoderTest, AMissingOrUnauthorisedContextIsReportedOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::int32_t slot;
        bool ready;
        bool report;
        bool answer;
        std::vector<std::string> errors;
    };
    // Taken from a record built the same way as the one under test, so the expected lines follow
    // the header format and do not spell it out here.
    auto header = [] {
        auto r = Client(3, 12, 3, "r");
        return tuz_message_header_text(r.get());
    }();
    const std::vector<Case> cases = {
        {"found and authorised", 2, true, true, true, {}},
        {"none, not reporting", -1, false, false, true, {}},
        {"not authorised, not reporting", 2, false, false, true, {}},
        {"none",
         -1,
         false,
         true,
         false,
         {"calculate_cripto_context: не найден контекст криптозащиты по сообщению " + header}},
        {"not authorised",
         2,
         false,
         true,
         false,
         {"calculate_cripto_context: не авторизован криптоконтекст по сообщению " + header,
          "                        : C:c alpha # user (2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder keeps the lines of earlier cases, so only those written after this point
        // are compared.
        const std::size_t mark = recorder.Size();
        services.slot = c.slot;
        services.readySlots.clear();
        if (c.ready) services.readySlots.insert(c.slot);
        TTCP_message_obrab d(services);
        d.set_record(Client(3, 12, 3, "r"));
        ASSERT_TRUE(d.meso_into_param());
        EXPECT_EQ(d.calculate_cripto_context(c.report), c.answer);
        // The slot is stored even when it is not authorised; only the answer and the log tell the
        // two apart.
        EXPECT_EQ(d.context_index, c.slot);
        EXPECT_EQ(Lines("error", mark), c.errors);
    }
}

// ---- what counts as enciphered -------------------------------------------------------------

TEST_F(MessageDecoderTest, OnlyWhatThisTerminalDecipheredCountsAsEnciphered) {
    struct Case {
        const char* name;
        std::uint8_t flags;
        bool decipheredWhole;
        std::int32_t slot;
        bool answer;
        bool enciphered;
        bool deciphersHere;
    };
    const std::vector<Case> cases = {
        {"bit 0 on a record the link deciphered", 0x01, true, 4, true, true, false},
        {"bit 0 from the wire alone", 0x01, false, 4, true, false, false},
        {"the mark without bit 0", 0x00, true, 4, true, false, false},
        {"neither", 0x00, false, 4, true, false, false},
        {"addressed part enciphered", 0x40, false, 4, true, true, true},
        {"bit 0 from the wire and the addressed part", 0x41, false, 4, true, true, true},
        {"addressed part without a context", 0x40, false, -1, false, false, false},
    };
    services.readySlots = {4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.slot = c.slot;
        services.cript3Slots.clear();
        const std::size_t mark = recorder.Size();
        auto plain = Client(3, 12, 3, "secret rows");
        // Only cases with 0x40 need real ciphertext; the rest hand over the plain record itself.
        PMessageRecord r = (c.flags & 0x40) ? EncipherData(*plain) : std::move(plain);
        // Set after the enciphering step, so that the flags are exactly those of the case,
        // including 0x41.
        r->set_flags(c.flags);
        r->set_deciphered_whole(c.decipheredWhole);
        TTCP_message_obrab d(services);
        d.set_record(std::move(r));
        ASSERT_TRUE(d.meso_into_param()) << d.refusal();
        (void)d.calculate_cripto_context(false);
        // False comes only from the case that needs a context and has none. A plain record answers
        // true, so the answer does not say whether anything was enciphered.
        EXPECT_EQ(d.meso_addr_decript(), c.answer);
        EXPECT_EQ(d.enciphered, c.enciphered);
        if (c.deciphersHere) {
            // The cipher ran once, with the slot that calculate_cripto_context stored.
            ASSERT_EQ(services.cript3Slots, std::vector<std::int32_t>{4});
            ASSERT_NE(d.record(), nullptr);
            // The bit is taken off together with the cipher, so the record now describes its own
            // plain contents.
            EXPECT_EQ(d.record()->flags() & 0x40, 0);
            // The data position follows the deciphered record.
            EXPECT_EQ(d.data, d.record()->Data() + 89);
            ASSERT_EQ(d.data_len, 11);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data), 11), "secret rows");
        } else {
            EXPECT_TRUE(services.cript3Slots.empty());
        }
        // The record is still held after the refusal, which is what lets its header be quoted in
        // the second line.
        const std::vector<std::string> expected =
            c.answer ? std::vector<std::string>{}
                     : std::vector<std::string>{"meso_addr_decript: отсутствует контекст криптозащиты",
                                                "              soob=" + tuz_message_header_text(d.record())};
        EXPECT_EQ(Lines("error", mark), expected);
    }
}

// The bytes are flagged 0x40 but are no ciphertext. meso_addr_decript still answers true, so
// callers must test record() before they use the decoder further.
TEST_F(MessageDecoderTest, AnAddressedPartThatCannotBeDecipheredLeavesNoRecord) {
    services.slot = 4;
    auto r = Client(3, 12, 3, "not enciphered at all");
    r->set_flags(0x40);
    TTCP_message_obrab d(services);
    d.set_record(std::move(r));
    ASSERT_TRUE(d.meso_into_param());
    // Reporting is off, so slot 4 passes here without being listed as authorised.
    ASSERT_TRUE(d.calculate_cripto_context(false));
    EXPECT_TRUE(d.meso_addr_decript());
    // The dispatcher drops a decoder without a record; nothing points into the freed one.
    EXPECT_EQ(d.record(), nullptr);
    EXPECT_EQ(d.data, nullptr);
    EXPECT_EQ(d.data_len, 0);
    EXPECT_FALSE(d.enciphered);
}

// The mark belongs to the record object and not to its bytes. A copy that lost it would turn a
// record the link deciphered into one that no longer counts as enciphered.
TEST_F(MessageDecoderTest, TheDecipheredMarkSurvivesCopies) {
    auto r = Version1();
    r->set_deciphered_whole();
    EXPECT_TRUE(TMessageRecord(*r).deciphered_whole());
    EXPECT_TRUE(tuz_copy_message(r.get())->deciphered_whole());
    EXPECT_FALSE(TMessageRecord(r->Data(), r->Size()).deciphered_whole());  // the bytes alone do not carry it
}

// ---- the body under a trading system's key -------------------------------------------------

TEST_F(MessageDecoderTest, TheBodyIsDecipheredUnderTheTradingSystemsKey) {
    struct Case {
        const char* name;
        std::function<PMessageRecord()> make;
        std::string group;
        std::int32_t plainOffset;
    };
    const std::vector<Case> cases = {
        {"version 3", [] { return Client(3, 12, 3, "quotes"); }, "TORG_CB", 89},
        {"version 5", [] { return Version5(12, 8, "quotes"); }, "TORG_CB", 15},
        {"version 4", [] { return Version4(5, 7, "quotes"); }, "TORG_COM/MAIN", 41},
    };
    services.options = 3;
    services.bodyKeys = {{"TORG_CB", "key-cb"}, {"TORG_COM/MAIN", "key-com"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, whereas torgAsked keeps growing, which is why only its last entry
        // is looked at below.
        services.teloBits.clear();
        const PMessageRecord plain = c.make();
        PMessageRecord enciphered = EncipherBody(*plain, services.bodyKeys[c.group]);
        // Kept as a plain pointer for comparison only, since ownership passes to the decoder just
        // below.
        const TMessageRecord* arrived = enciphered.get();
        TTCP_message_obrab d(services);
        d.set_record(std::move(enciphered));
        ASSERT_TRUE(d.meso_into_param()) << d.refusal();
        EXPECT_EQ(services.torgAsked.back(), c.group);
        // The options travel in the top byte: 3 << 24 is 0x03000000.
        EXPECT_EQ(services.teloBits, std::vector<std::int32_t>{3 << 24});
        // The arrived record is kept beside the deciphered one, so pointers into it stay valid
        // while the decoder holds both.
        EXPECT_EQ(d.replaced_record(), arrived);
        ASSERT_NE(d.record(), arrived);
        EXPECT_EQ(d.record()->flags() & 0x10, 0);
        // The data must point into the new record, at the offset the plain version has; the old
        // position would still show ciphertext.
        EXPECT_EQ(d.data, d.record()->Data() + c.plainOffset);
        ASSERT_EQ(d.data_len, 6);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data), 6), "quotes");
    }
    EXPECT_TRUE(Lines("error").empty());
}

TEST_F(MessageDecoderTest, ABodyOfAnUnknownTradingSystemStaysEnciphered) {
    const PMessageRecord plain = Client(3, 12, 3, "quotes");
    PMessageRecord enciphered = EncipherBody(*plain, "key-cb");
    const TMessageRecord* arrived = enciphered.get();
    TTCP_message_obrab d(services);
    d.set_record(std::move(enciphered));
    // An unknown trading system is logged but does not refuse the record, so success here does not
    // mean that the data is readable.
    EXPECT_TRUE(d.meso_into_param());
    EXPECT_EQ(
        Lines("error"),
        std::vector<std::string>{"TTCP_message_obrab.meso_into_param: не найдена торговая система по сервису TORG_CB"});
    EXPECT_EQ(d.record(), arrived);
    EXPECT_EQ(d.replaced_record(), nullptr);
    EXPECT_TRUE(services.teloBits.empty());
    // The data as it arrived: `l` still gives the plain length.
    EXPECT_EQ(d.data, arrived->Data() + 89);
    EXPECT_EQ(d.data_len, 6);

    // A key that does not decipher it leaves it as it came too.
    services.bodyKeys = {{"TORG_CB", "other"}};
    PMessageRecord again = EncipherBody(*plain, "key-cb");
    // Taken again because the decoder is about to be given a second record and the earlier pointer
    // no longer applies.
    arrived = again.get();
    d.set_record(std::move(again));
    EXPECT_TRUE(d.meso_into_param());
    EXPECT_EQ(d.record(), arrived);
    EXPECT_EQ(d.replaced_record(), nullptr);
}

// ---- life of a decoder ---------------------------------------------------------------------

TEST_F(MessageDecoderTest, ClearEmptiesEverythingButTheCryptoOptions) {
    services.options = 3;
    services.slot = 4;
    services.readySlots = {4};
    services.bodyKeys = {{"TORG_CB", "k"}};
    // The context index may be given at construction; the 9 is replaced by 4 once the lookup has
    // run.
    TTCP_message_obrab d(services, EncipherBody(*Client(3, 12, 3, "rows"), "k"), 9);
    EXPECT_EQ(d.context_index, 9);
    EXPECT_EQ(d.cripto_options, 3);
    EXPECT_EQ(d.cripto_option_bits, 0x03000000);
    ASSERT_TRUE(d.meso_into_param());
    ASSERT_TRUE(d.calculate_cripto_context(true));
    d.user_value = 5;
    d.set_server("elsewhere");
    EXPECT_EQ(d.server, "elsewhere");
    // The body was deciphered, so the decoder holds two records and clear() has both to let go of.
    ASSERT_NE(d.replaced_record(), nullptr);

    d.clear();
    EXPECT_EQ(d.record(), nullptr);
    EXPECT_EQ(d.replaced_record(), nullptr);
    // A default-constructed set of values is the reference for what empty means.
    const TTCP_message_values empty;
    const TTCP_message_values& now = d;
    EXPECT_EQ(now.user_value, empty.user_value);
    EXPECT_EQ(now.enciphered, empty.enciphered);
    EXPECT_EQ(now.context_index, -1);
    EXPECT_EQ(now.wservis, "");
    EXPECT_EQ(now.server, "");
    EXPECT_EQ(now.thread_n, -1);
    EXPECT_EQ(now.thread_a, -1);
    EXPECT_EQ(now.sour, "");
    EXPECT_EQ(now.user_n, -1);
    EXPECT_EQ(now.context_n, -1);
    EXPECT_EQ(now.soob, nullptr);
    EXPECT_EQ(now.data, nullptr);
    EXPECT_EQ(now.data_len, 0);
    EXPECT_EQ(now.data_offset, 0);
    EXPECT_EQ(now.tip_soob, -1);
    EXPECT_EQ(now.tip_servis, -1);
    // clear() leaves the crypto options as they were, so a decoder can be reused without asking
    // the services again.
    EXPECT_EQ(d.cripto_option_bits, 0x03000000);

    // reset reads the options again.
    services.options = 0;
    d.reset();
    EXPECT_EQ(d.cripto_options, 0);
    EXPECT_EQ(d.cripto_option_bits, 0);
}

// A move takes the record and the decoded values together, since data points into the record and
// would be left dangling if they parted.
TEST_F(MessageDecoderTest, MovingHandsOverTheRecordAndItsValues) {
    TTCP_message_obrab d(services);
    d.set_record(Version4(5, 7, "order"));
    ASSERT_TRUE(d.meso_into_param());
    // Read before the move, because the decoder that is moved from gives up both.
    const TMessageRecord* record = d.record();
    const std::uint8_t* data = d.data;

    std::vector<TTCP_message_obrab> held;
    held.push_back(std::move(d));
    // The source is required to be empty, which is more than a moved-from object promises by
    // default; reusing it below depends on that.
    EXPECT_EQ(d.record(), nullptr);
    EXPECT_EQ(d.wservis, "");
    EXPECT_EQ(held[0].record(), record);
    EXPECT_EQ(held[0].data, data);  // the record's bytes did not move
    EXPECT_EQ(held[0].wservis, "TORG_COM/MAIN");
    ASSERT_NE(held[0].soob, nullptr);
    EXPECT_EQ(held[0].soob->mnem, "zav");

    // The emptied decoder takes the next record as a fresh one.
    d.set_record(Version2());
    EXPECT_TRUE(d.meso_into_param());
    EXPECT_EQ(d.server, "APP1");
}

TEST_F(MessageDecoderTest, ADecodeInsideAnotherLeavesTheOuterOneAlone) {
    // A handler may pump messages, and the pump may dispatch the next record while the first is
    // being decoded: here the crypto routine of the outer record runs a whole decode of another.
    services.slot = 4;
    services.readySlots = {4};
    int nested = 0;
    // Called from within the outer meso_addr_decript, that is, while the outer decoder is halfway
    // through its work.
    services.onCript3 = [&] {
        // Only the first call nests, which keeps the hook from running itself again.
        if (nested++ > 0) return;
        TTCP_message_obrab inner(services);
        inner.set_record(Version4(5, 7, "inner"));
        // A failing ASSERT here leaves only this lambda; the checks on the outer decoder still
        // run.
        ASSERT_TRUE(inner.meso_into_param());
        ASSERT_TRUE(inner.calculate_cripto_context(true));
        ASSERT_TRUE(inner.meso_addr_decript());
        EXPECT_EQ(inner.wservis, "TORG_COM/MAIN");
        inner.clear();
    };
    auto r = EncipherData(*Client(3, 12, 3, "outer rows"));
    r->set_flags(0x40);
    TTCP_message_obrab outer(services);
    outer.set_record(std::move(r));
    ASSERT_TRUE(outer.meso_into_param());
    ASSERT_TRUE(outer.calculate_cripto_context(true));
    // The inner decode runs during this call. Any decoding state shared between decoders would
    // show up below as MAIN or TORG_COM/MAIN in place of the outer names.
    ASSERT_TRUE(outer.meso_addr_decript());
    EXPECT_EQ(nested, 1);
    ASSERT_NE(outer.record(), nullptr);
    EXPECT_TRUE(outer.enciphered);
    EXPECT_EQ(outer.wservis, "TORG_CB");
    EXPECT_EQ(outer.sour, "alpha");
    EXPECT_EQ(outer.user_n, 12);
    EXPECT_EQ(outer.context_n, 3);
    EXPECT_EQ(outer.context_index, 4);
    ASSERT_EQ(outer.data_len, 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(outer.data), 10), "outer rows");
}

// The split is at the first slash, so "A/B/C" gives "B/C". No slash and nothing after the slash
// both give an empty string and cannot be told apart by the caller.
TEST(MessageDecoderNames, TheServiceAfterItsSlash) {
    EXPECT_EQ(TTCP_message_obrab::service_after_slash("TORG_COM/MAIN"), "MAIN");
    EXPECT_EQ(TTCP_message_obrab::service_after_slash("A/B/C"), "B/C");
    EXPECT_EQ(TTCP_message_obrab::service_after_slash("TORG_CB"), "");
    EXPECT_EQ(TTCP_message_obrab::service_after_slash("TORG/"), "");
    EXPECT_EQ(TTCP_message_obrab::service_after_slash(""), "");
}

}  // namespace
