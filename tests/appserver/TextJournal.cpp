/*
 * Turns a received "syst"/"txt1" record into a journal entry; a packet that cannot be read, or
 * that has other than one row, still gives an entry.
 */
#include "tests/appserver/TextJournal.h"

#include "tests/appserver/AppPacket.h"

namespace appserver {

std::optional<ReceivedText> ReadReceivedText(int connection, const Record& record, std::uint8_t wireFlags) {
    if (!record.Is("syst", "txt1")) return std::nullopt;
    ReceivedText entry;
    // Filled before the packet is parsed, so that a faulty entry still carries them.
    entry.connection = connection;
    entry.to = record.server;
    entry.enciphered = (wireFlags & kFlagDataEnciphered) != 0;
    Packet packet;
    if (!ReadPacket(record.data, packet, entry.fault)) return entry;
    if (packet.rows.size() != 1) {
        entry.fault = "строк в пакете: " + std::to_string(packet.rows.size());
        return entry;
    }
    entry.name = packet.TextOf("name");
    entry.text = packet.TextOf("text");
    entry.server = packet.TextOf("server");
    return entry;
}

}  // namespace appserver
