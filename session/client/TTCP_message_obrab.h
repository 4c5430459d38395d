#pragma once
// The decoder of one received record: it reads the record's address block into the values that
// the handlers need (service group, sending server, thread numbers, source, the two numbers of
// the crypto context, the message type and where the data lies), finds the crypto context that
// the record was sent under and deciphers the parts that arrived enciphered.
//
// A decoder holds the state of one dispatch and nothing else: every dispatch makes its own, so
// that a handler that pumps messages and re-enters the dispatcher decodes the next record in a
// decoder of its own and never touches the one of the call it interrupted. Nothing here is
// shared between decoders but the services and the registry of message types, which they only
// ask. A trading system that holds a message while it loads moves the decoder, record and all.
//
// A malformed record (an address block, a data length or a data part that the record does not
// hold) is refused by meso_into_param with a false answer and a reason; nothing is read out of
// bounds and nothing is raised.
//
// User-interface thread only.

#include <cstdint>
#include <string>

#include "net/TMessageRecord.h"
#include "session/client/TDecoderServices.h"

struct TApServ_soob_item;

// The values that the decoder reads from a record, each at its empty value.
struct TTCP_message_values {
    std::int32_t user_value = 0;  // kept for the handlers
    // The record counts as having arrived enciphered: the link deciphered it whole and its bit 0
    // says so, or its addressed part was deciphered here.
    bool enciphered = false;
    std::int32_t context_index = -1;  // the slot of the record's crypto context
    std::string wservis;              // the service group (trading system) of the message
    std::string server;               // the sending server
    // Version 4: the server's thread numbers; versions 3 and 6: the two "cl" values.
    std::int32_t thread_n = -1;
    std::int32_t thread_a = -1;
    // Versions 3 and 6: the "sour" name; versions 4 and 5: the service group after its "/".
    std::string sour;
    // Versions 3 and 6: the two numbers of the crypto context.
    std::int32_t user_n = -1;
    std::int32_t context_n = -1;
    // Versions 4 and 5: the message type of tip_soob, owned by the registry of message types.
    const TApServ_soob_item* soob = nullptr;
    // Where the record's data lies.
    std::uint8_t* data = nullptr;
    std::int32_t data_len = 0;
    std::int32_t data_offset = 0;
    // Versions 4 and 5: the message-type code and the service code of the tip.
    std::int32_t tip_soob = -1;
    std::int32_t tip_servis = -1;
    // Kept for the handlers.
    std::int32_t user_value2 = 0;
    std::int32_t user_value3 = 0;
};

class TTCP_message_obrab : public TTCP_message_values {
public:
    // No record; context index -1. The crypto options are read from the services.
    explicit TTCP_message_obrab(TDecoderServices& services);
    // Owns the record, with a known context index.
    TTCP_message_obrab(TDecoderServices& services, PMessageRecord record, std::int32_t contextIndex);
    ~TTCP_message_obrab() = default;
    // Moving hands over the record (a trading system's hold list keeps decoders so); the
    // decoder moved from is left empty.
    TTCP_message_obrab(TTCP_message_obrab&& other) noexcept;
    TTCP_message_obrab& operator=(TTCP_message_obrab&& other) noexcept;
    TTCP_message_obrab(const TTCP_message_obrab&) = delete;
    TTCP_message_obrab& operator=(const TTCP_message_obrab&) = delete;

    // clear, then read the crypto options again.
    void reset();
    // Frees the record and the replaced record and sets every value to its empty state.
    void clear() noexcept;
    // clear, then own the record.
    void set_record(PMessageRecord record);
    void set_server(const std::string& text) { server = text; }

    // Fills the values from the record. False (with the reason in refusal()) when there is no
    // record, its version is unknown, a version-4 or version-5 service code names no service
    // group, or the record is malformed; the dispatcher then leaves it undispatched.
    bool meso_into_param();
    // Finds the crypto context of a record of versions 3 to 6. Reporting: false, with the
    // reason logged, when none is found or it is not authorised.
    bool calculate_cripto_context(bool report);
    // Deciphers the addressed part when it arrived enciphered and notes whether the record
    // counts as enciphered. False, with the reason logged, when it cannot be deciphered.
    bool meso_addr_decript();

    // The part of a service group's name after its first "/"; empty without one.
    static std::string service_after_slash(const std::string& wservis);

    // The record being decoded (after deciphering), and the one a deciphered copy replaced.
    TMessageRecord* record() const noexcept { return record_.get(); }
    TMessageRecord* replaced_record() const noexcept { return replaced_.get(); }
    // Why meso_into_param refused the record; empty when it did not.
    const std::string& refusal() const noexcept { return refusal_; }

    // Of the crypto library, read at creation and by reset: 0 or 3, and that shifted left by 24.
    std::int32_t cripto_options = 0;
    std::int32_t cripto_option_bits = 0;

private:
    // The address blocks; ReadTipCodes is false when the service code names no service group.
    void ReadNamed();
    void ReadClient();
    bool ReadTipCodes();
    // The data position of the current record; raises when the record does not hold it.
    void Locate();
    // Deciphers the body under the trading system's key.
    void DecipherBody();

    TDecoderServices* services_;
    PMessageRecord record_;
    PMessageRecord replaced_;
    std::string refusal_;
};
