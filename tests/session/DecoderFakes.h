#pragma once
// What the decoder of received records stands on, for its tests: a fake of its services that
// notes what it is asked and deciphers with a test cipher, the registry of message types over
// two small description tables, and builders of records at their exact offsets.

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/TTCP_message.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/ApServ_work_util.h"
#include "session/client/TDecoderServices.h"

namespace decoderfakes {

// ---- records ---------------------------------------------------------------------------------

// A zero-filled record of total bytes with its common header: version, flags, `hlen` 15,
// `len` = total, kind and code.
inline PMessageRecord Rec(int ver, std::uint8_t flags, std::string_view clas, std::string_view tip, std::size_t total) {
    auto r = std::make_unique<TMessageRecord>(total);
    std::uint8_t* p = r->Data();
    p[0] = static_cast<std::uint8_t>(ver);
    p[1] = flags;
    p[2] = 15;
    p[3] = static_cast<std::uint8_t>(total & 0xFF);
    p[4] = static_cast<std::uint8_t>(total >> 8);
    std::memcpy(p + 7, (std::string(clas) + "    ").data(), 4);
    std::memcpy(p + 11, (std::string(tip) + "    ").data(), 4);
    return r;
}

// A counted text at offset: the length byte as given (it may claim more than the 17 bytes the
// field holds), then the text's bytes.
inline void Counted(TMessageRecord& r, std::size_t offset, std::string_view text, int lengthByte = -1) {
    r.Data()[offset] = static_cast<std::uint8_t>(lengthByte < 0 ? text.size() : lengthByte);
    std::memcpy(r.Data() + offset + 1, text.data(), text.size());
}

inline void Bytes(TMessageRecord& r, std::size_t offset, std::string_view bytes) {
    std::memcpy(r.Data() + offset, bytes.data(), bytes.size());
}

// Where a record's data starts.
inline std::int32_t DataOffset(const TMessageRecord& r) {
    std::int32_t length = 0, offset = 0;
    (void)tuz_get_message_param(&r, length, offset);
    return offset;
}

// The bytes from the data's start to `len`.
inline std::string DataToEnd(const TMessageRecord& r) {
    const std::int32_t offset = DataOffset(r);
    return std::string(reinterpret_cast<const char*>(r.Data()) + offset, r.len() - offset);
}

// A copy of r whose data part is data; `len` follows, and `l` too when asked.
inline PMessageRecord WithData(const TMessageRecord& r, std::string_view data, bool rewriteL) {
    const std::int32_t offset = DataOffset(r);
    const std::size_t total = static_cast<std::size_t>(offset) + data.size();
    auto out = std::make_unique<TMessageRecord>(total);
    std::memcpy(out->Data(), r.Data(), static_cast<std::size_t>(offset));
    std::memcpy(out->Data() + offset, data.data(), data.size());
    out->PutU16(3, static_cast<std::uint16_t>(total));
    const int ver = r.ver();
    if (rewriteL && ver == 2) out->PutI32(51, static_cast<std::int32_t>(data.size()));
    if (rewriteL && (ver == 3 || ver == 6)) out->PutI32(85, static_cast<std::int32_t>(data.size()));
    out->set_deciphered_whole(r.deciphered_whole());
    return out;
}

// ---- the test cipher ---------------------------------------------------------------------------

inline std::string Scramble(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(c ^ 0x5A);
    return out;
}

inline constexpr std::string_view kAddrTag = "ENC:";

// The addressed part enciphered as the fake deciphers it: flag 0x40, "ENC:" and the scrambled
// data, `l` rewritten.
inline PMessageRecord EncipherData(const TMessageRecord& plain) {
    auto out = WithData(plain, std::string(kAddrTag) + Scramble(DataToEnd(plain)), true);
    out->set_flags(out->flags() | 0x40);
    return out;
}

// The body enciphered under a key: flag 0x10, the key, ":" and the scrambled data, `l` kept.
inline PMessageRecord EncipherBody(const TMessageRecord& plain, const std::string& key) {
    auto out = WithData(plain, key + ":" + Scramble(DataToEnd(plain)), false);
    out->set_flags(out->flags() | 0x10);
    return out;
}

// ---- the services --------------------------------------------------------------------------

// The services when the records come unenciphered, as in the benchmarks and fuzz targets: the
// decoder asks them nothing that matters, and they note nothing.
class NoDecoderServices : public TDecoderServices {
public:
    std::int32_t find_contecst(std::int32_t, std::int32_t, const std::string&, const std::string&, const std::string&,
                               char) override {
        return -1;
    }
    bool item_ready(std::int32_t) override { return false; }
    std::string autorize_item_text(std::int32_t) override { return {}; }
    PMessageRecord t_message_set_cript3(char, PMessageRecord, std::int32_t) override { return nullptr; }
    PMessageRecord t_message_set_cript_telo(char, const TMessageRecord&, const std::string&, std::int32_t) override {
        return nullptr;
    }
    std::int32_t autorize_cripto_option_bits() override { return 0; }
    std::optional<std::string> get_torg(const std::string&) override { return std::nullopt; }
};

class FakeDecoderServices : public TDecoderServices {
public:
    struct Lookup {
        std::int32_t userNumber;
        std::int32_t contextNumber;
        std::string user, server, appserver;
        char side;
    };

    std::int32_t find_contecst(std::int32_t userNumber, std::int32_t contextNumber, const std::string& user,
                               const std::string& server, const std::string& appserver, char side) override {
        lookups.push_back({userNumber, contextNumber, user, server, appserver, side});
        return slot;
    }
    bool item_ready(std::int32_t s) override { return readySlots.count(s) != 0; }
    std::string autorize_item_text(std::int32_t s) override { return "C:c alpha # user (" + std::to_string(s) + ")"; }

    PMessageRecord t_message_set_cript3(char direction, PMessageRecord record, std::int32_t s) override {
        cript3Slots.push_back(s);
        if (onCript3) onCript3();
        if (!record || direction != '2') return nullptr;
        try {
            const std::string part = DataToEnd(*record);
            if (part.compare(0, kAddrTag.size(), kAddrTag) != 0) return nullptr;  // frees the record
            auto out = WithData(*record, Scramble(part.substr(kAddrTag.size())), true);
            out->set_flags(out->flags() & ~0x40);
            return out;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    PMessageRecord t_message_set_cript_telo(char direction, const TMessageRecord& record, const std::string& key,
                                            std::int32_t optionBits) override {
        teloBits.push_back(optionBits);
        if (direction != '2') return nullptr;
        try {
            const std::string part = DataToEnd(record);
            const std::string tag = key + ":";
            if (key.empty() || part.compare(0, tag.size(), tag) != 0) return nullptr;
            auto out = WithData(record, Scramble(part.substr(tag.size())), false);
            out->set_flags(out->flags() & ~0x10);
            return out;
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    std::int32_t autorize_cripto_option_bits() override { return options; }

    std::optional<std::string> get_torg(const std::string& wservis) override {
        torgAsked.push_back(wservis);
        const auto found = bodyKeys.find(wservis);
        if (found == bodyKeys.end()) return std::nullopt;
        return found->second;
    }

    std::int32_t slot = -1;  // what find_contecst answers
    std::set<std::int32_t> readySlots;
    std::map<std::string, std::string> bodyKeys;  // service group: body key
    std::int32_t options = 0;
    std::function<void()> onCript3;  // runs inside t_message_set_cript3

    std::vector<Lookup> lookups;
    std::vector<std::int32_t> cript3Slots;
    std::vector<std::int32_t> teloBits;
    std::vector<std::string> torgAsked;
};

// ---- the registry of message types --------------------------------------------------------------

// Installed while it lives: message types 5 (tor_tab_zav) and 12 (tor_tab_sdel); services
// 7 "TORG_COM/MAIN" and 8 "TORG_CB".
class FakeTypeRegistry {
public:
    FakeTypeRegistry() {
        soob_.FieldDefs().Add("soob", ftInteger);
        soob_.FieldDefs().Add("mnem", ftString, 20);
        soob_.FieldDefs().Add("table_name", ftString, 60);
        soob_.CreateDataSet();
        AddSoob(5, "zav", "tor_tab_zav");
        AddSoob(12, "sdel", "tor_tab_sdel");
        wservis_.FieldDefs().Add("soob_wservis", ftInteger);
        wservis_.FieldDefs().Add("gservis", ftString, 20);
        wservis_.CreateDataSet();
        AddWservis(7, "TORG_COM/MAIN");
        AddWservis(8, "TORG_CB");
        ApServ_work_util_install(
            std::make_unique<TApServ_work_util>([this](char letter) -> std::optional<TApServ_desc_table> {
                if (letter == 's') return TApServ_desc_table{"SYS", "desc_tab_soob", &soob_, &soobLock_};
                if (letter == 'v') return TApServ_desc_table{"SYS", "desc_tab_soob_wservis", &wservis_, &wservisLock_};
                return std::nullopt;
            }));
    }
    ~FakeTypeRegistry() { ApServ_work_util_install(nullptr); }
    FakeTypeRegistry(const FakeTypeRegistry&) = delete;
    FakeTypeRegistry& operator=(const FakeTypeRegistry&) = delete;

private:
    void AddSoob(int n, const char* mnem, const char* table) {
        soob_.Append();
        soob_.FieldByName("soob").SetAsInteger(n);
        soob_.FieldByName("mnem").SetAsString(mnem);
        soob_.FieldByName("table_name").SetAsString(table);
        soob_.Post();
    }
    void AddWservis(int n, const char* name) {
        wservis_.Append();
        wservis_.FieldByName("soob_wservis").SetAsInteger(n);
        wservis_.FieldByName("gservis").SetAsString(name);
        wservis_.Post();
    }

    TClientDataSet soob_, wservis_;
    T_CRITICAL_SECTION soobLock_, wservisLock_;  // one per table, as the store keeps them
};

}  // namespace decoderfakes
