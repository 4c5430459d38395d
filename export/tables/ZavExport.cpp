/*
 * Builds an in-memory table of orders and hands it to the workbook or dBASE writer.
 * ZavExportToTable derives the columns from those the order table has, then walks the orders, and
 * ZavExportRow fills one appended record per order that passes the session filter. The two share
 * column names: the optional ones are looked up again while filling, so a column the source lacks
 * is skipped in both places.
 */
#include "export/tables/ZavExport.h"

#include <cmath>
#include <memory>

#include "export/tables/TExportToExcel.h"
#include "export/tables/T_DBF.h"
#include "foundation/mxDataset.h"
#include "platform/dataset/ClientDataSet.h"
#include "session/client/TTorgSessionValues.h"
#include "session/datamodule/DatModTorgCli.h"
#include "session/store/d_table1.h"
#include "ui/controls/TradeTables.h"

namespace {

constexpr const char* kOrders = "tor_tab_zav";

// Money times the factor, rounded to whole ten-thousandths.
Currency ScaledMoney(Currency value) {
    // llround rounds halves away from zero: raw 10001 at a factor of 1.5 gives 15001.5, stored as
    // 15002.
    return Currency::FromRaw(static_cast<std::int64_t>(std::llround(static_cast<double>(value.raw) * cen_factor())));
}

void AddAsSource(TFieldDefs& defs, TClientDataSet& orders, const char* name) {
    if (const TFieldDef* def = orders.FieldDefs().Find(name)) defs.Add(name, def->dataType, def->size);
}

}  // namespace

std::string ZavStateWord(const std::string& state) {
    if (state == "1") return "н.обр";
    if (state == "2") return "отлож";
    if (state == "c") return "часть";
    if (state == "n") return "отмен";
    if (state == "y") return "обраб";
    return state;
}

void ZavExportRow(TClientDataSet& order, TClientDataSet& output) {
    // Stays empty when the data module is not a TdatmodTorgClient, and mnem is then written empty.
    std::string description;
    if (auto* module = dynamic_cast<TdatmodTorgClient*>(torg_data_module()))
        module->GetShareDescription("S2", torg_first_char(order.FieldByName("session").AsString()),
                                    order.FieldByName("share").AsString(), description);
    output.FieldByName("mnem").SetAsString(description);
    // Any value other than "s", an empty one included, is written as "К".
    output.FieldByName("tip_op").SetAsString(order.FieldByName("tip_op").AsString() == "s" ? "П" : "К");
    const Currency summ = ScaledMoney(FieldAsInt64Def(&order, "summ", Currency{}));
    const Currency kolich = FieldAsInt64Def(&order, "kolich", Currency{});
    if (TField* f = output.FindField("kolich")) f->SetValue(order.FieldByName("kolich").Value());
    if (TField* f = output.FindField("summ")) f->SetAsCurrency(summ);
    // Both raw values carry the scale, so the product is divided by it once: 12.5 times 3 is
    // 125000 * 30000 / 10000 = 375000, or 37.5. The product is formed in double because two raw
    // values could overflow 64 bits. The money factor is already in summ and must not be applied
    // again.
    if (TField* f = output.FindField("summa"))
        f->SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(
            std::llround(static_cast<double>(summ.raw) * static_cast<double>(kolich.raw) / Currency::kScale))));
    if (TField* f = output.FindField("summ_cup"); f && order.FindField("summ_cup"))
        f->SetAsCurrency(ScaledMoney(FieldAsInt64Def(&order, "summ_cup", Currency{})));
    if (TField* f = output.FindField("subclient"); f && order.FindField("subclient"))
        f->SetValue(order.FieldByName("subclient").Value());
    output.FieldByName("state").SetAsString(ZavStateWord(order.FieldByName("state").AsString()));
}

void ZavExportToTable(TTorgChar session, const std::string& fileName, int kind) {
    const std::shared_ptr<Td_table_description> table = FindTradeTable(kOrders, true);
    if (!TableReady(table.get()) || table->Loading()) return;
    TTradeTableClone clone(kOrders);
    if (!clone.Opened()) return;
    TClientDataSet& orders = clone.DataSet();
    TClientDataSet output;
    TFieldDefs& defs = output.FieldDefs();
    // The definitions must be complete before CreateDataSet, which builds the fields from them.
    defs.Add("mnem", ftString, 16);
    defs.Add("tip_op", ftString, 1);
    AddAsSource(defs, orders, "summ");
    AddAsSource(defs, orders, "kolich");
    if (const TFieldDef* summ = orders.FieldDefs().Find("summ")) defs.Add("summa", summ->dataType, summ->size);
    AddAsSource(defs, orders, "summ_cup");
    AddAsSource(defs, orders, "subclient");
    defs.Add("state", ftString, 16);
    output.CreateDataSet();
    TField* sessionField = orders.FindField("session");
    for (orders.First(); !orders.Eof(); orders.Next()) {
        // With a session given and no session field in the table, all orders are skipped and the
        // output has no rows.
        if (!session.empty() && (!sessionField || torg_first_char(sessionField->AsString()) != session)) continue;
        output.Append();
        ZavExportRow(orders, output);
        output.Post();
    }
    if (kind != 0) {
        TExportToExcel excel(false);
        excel.ExportDataSet(fileName, "table", nullptr, true, nullptr, &output);
        return;
    }
    ExportTableToDbf(output, fileName, 0, true);
}
