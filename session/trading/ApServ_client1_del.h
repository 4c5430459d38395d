#pragma once
// The deletion and best-quote handlers: letter n deletes one row of a position table by its
// key, letter D deletes groups of rows (the quotes and orders of an instrument, all positions),
// letter Z keeps the best-quote table and tells the quote books.
//
// Group deletions choose their rows by a filter callback that compares the message's values in
// code: the server's text never becomes part of a filter expression, so a quote in it neither
// breaks nor widens the choice. The filter text they log only describes it. The table's own
// filter text, callback and switch come back on every path.
//
// User-interface thread only.

#include <cstdint>
#include <string>

#include "platform/dataset/ClientDataSet.h"
#include "session/trading/ApServ_client1.h"

// Which rows a group deletion takes: the callback decides, the text goes to the log.
struct TRowFilter {
    std::string text;
    TClientDataSet::FilterCallback accept;
};

void ApServ_client1_soob_delete(const TTorgSoob& m);
void ApServ_client1_soob_D(const TTorgSoob& m);
void ApServ_client1_soob_Z(const TTorgSoob& m);

// D/Z: the quotes, best quotes, orders and addressed orders of an instrument in a session, of a
// side and an order type ("*" any); then the 'D'/'Z' quote message.
void ApServ_client1_soob_DZ(TApserv_internal_data_item& torg, const std::string& session, const std::string& share,
                            std::string& text, const std::string& tip_dop, const std::string& tip_op);
// The rows of one table that the values choose (a table without the field tip_op or tip_dop
// ignores it, one with the field state takes only state '1'); the number deleted.
std::int32_t ApServ_client1_soob_DZ_table(TApserv_internal_data_item& torg, const std::string& table,
                                          const std::string& category, const std::string& session,
                                          const std::string& share, const std::string& tip_op,
                                          const std::string& tip_dop);
// Every row of a table, or those the filter takes; the number deleted.
std::int32_t ApServ_client1_soob_D_drop(TApserv_internal_data_item& torg, const std::string& table,
                                        const TRowFilter* filter, const std::string& category);
void ApServ_client1_soob_D_S(TApserv_internal_data_item& torg, std::string& text);
void ApServ_client1_soob_D_M(TApserv_internal_data_item& torg, std::string& text);
void ApServ_client1_soob_D_MC(TApserv_internal_data_item& torg, std::string& text);
// The first character; "*" for an empty text.
TTorgChar FirstCharOrStar(const std::string& text);
