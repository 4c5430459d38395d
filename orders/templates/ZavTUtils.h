#pragma once
// One order placed from one template, without the order form: the trading system's rules for
// templates, the checks the order form would make, then the signed order call through the
// server instruction executor, waiting for its answer. And the templates the order form makes:
// its entries stored as a new template or written back over the one it edits, and a template
// opened in a new order form. User-interface thread only: the wait pumps the message loop.

#include <cstdint>
#include <string>

class Tfor_ZavForm1;
struct TZavTData;

// What placing a template came to.
enum TZavWriteOutcome : int {
    kZavWritePlaced = 1,
    kZavWriteFailed = 0,
    kZavWriteCounterForbidden = -1,  // the trading system forbids templates of counter orders
    kZavWriteOutsidePeriod = -2,     // the counter side waits for the auction's period 3
};

// Places the template as a new order. error is empty on success; resultCode is -1 until the call
// is answered, then the executor's result code. The checks test rsumm, the price the order
// carries.
int ZavWrite(const TZavTData& data, std::string& error, std::int32_t& resultCode);
// The same call, in the form the group placement uses.
int ZavWriteWait(const TZavTData& data, std::string& error, std::int32_t& resultCode);

// Copies the form's entries into its order object (the form's instrument already there); the
// region term is always left empty. False when the form has no order or its amounts do not read.
bool ZavFormToZav(Tfor_ZavForm1* form);
// The form's add-template action: the name and count asked in the add dialog, then stored.
bool ZavTAddFromForm(Tfor_ZavForm1* form);
// Stores the form's order as a template of that name and order count, the template window made
// hidden when it does not exist; an empty name, a name with "&" and a negative count are refused
// with a message. True when a template was added.
bool ZavTAddFromFormNamed(const std::string& name, std::int32_t count, Tfor_ZavForm1* form);
// The same without messages or questions, only while the template window exists.
bool ZavTAddFromFormQuiet(const std::string& name, std::int32_t count, Tfor_ZavForm1* form);
// Writes the form's order back over the template the form was opened on, only while the
// template window exists; the template keeps its number, name, add and write times.
bool ZavTUpdateFromForm(Tfor_ZavForm1* form);
// Opens a new order form on the template: a new order with every template value, the form
// remembering the template so that its update-template action writes it back.
void ZavTEditInForm(const TZavTData& data);
// The form's status text for the template it edits: "Шаблон (№N)".
void ZavFormTemplateNoText(Tfor_ZavForm1* form, std::int32_t number);
