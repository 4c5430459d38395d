#pragma once
// What the decoder of received records asks of the crypto-context cache and of the trading
// systems of the session. The decoder only reads records; the contexts that decipher their
// parts and the trading systems that hold the body keys live elsewhere and reach it through
// this one interface, so that the decoder can be tried against a fake of it.

#include <cstdint>
#include <optional>
#include <string>

#include "net/TMessageRecord.h"

class TDecoderServices {
public:
    virtual ~TDecoderServices() = default;

    // The crypto-context cache.

    // The slot of the context that a record was sent under, or -1: side 's' for a server's
    // record (both numbers -1), 'c' for a client's, found by the two numbers, the user and
    // server names (the record's source) and the application server ("?": any).
    virtual std::int32_t find_contecst(std::int32_t userNumber, std::int32_t contextNumber, const std::string& user,
                                       const std::string& server, const std::string& appserver, char side) = 0;
    // Whether the context of a slot is authorised; false when the slot holds none.
    virtual bool item_ready(std::int32_t slot) = 0;
    // The one-line description of a slot's context; empty when the slot holds none.
    virtual std::string autorize_item_text(std::int32_t slot) = 0;
    // Deciphers (direction '2') or enciphers ('1') the data part of an addressed record under a
    // slot's context, with that context's own key number. Answers the record to use in its
    // place, or nothing when it failed (the given record is then freed and the reason logged).
    virtual PMessageRecord t_message_set_cript3(char direction, PMessageRecord record, std::int32_t slot) = 0;
    // Deciphers (direction '2') the data part of a record under a trading system's body key,
    // with the given option bits. Answers a new record, or nothing when it could not (the reason
    // logged); the given record is left as it was.
    virtual PMessageRecord t_message_set_cript_telo(char direction, const TMessageRecord& record,
                                                    const std::string& key, std::int32_t optionBits) = 0;
    // The options of the loaded crypto library: 3 when it is of major version 4 or more, else 0.
    virtual std::int32_t autorize_cripto_option_bits() = 0;

    // The trading systems of the session.

    // Finds the trading system of a service group, which becomes the current one, and answers
    // the body key that the system stored from its 'Y' message; nothing when no trading system
    // serves the group.
    virtual std::optional<std::string> get_torg(const std::string& wservis) = 0;
};
