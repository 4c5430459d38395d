#pragma once
// The service orders of kind "tor1" that an application server sends a trading system: reload
// the system's tables ("rec1" soft, "rec2" hard) or restart the whole session ("rec3", queued
// for the system monitor's next tick). User-interface thread.

class TTCP_message_obrab;
class TApserv_internal_data_item;

// True when the record was an order for an authorised trading system and has been carried
// out or queued; false hands it on to the dispatcher's log of unhandled records.
bool ApServ_client1_tor1(TTCP_message_obrab& decoder);
bool ApServ_client1_tor1_internal(TTCP_message_obrab& decoder, TApserv_internal_data_item* item);
