// The table export's writers against a peer writing the same rows in the same run, at 10^6 rows
// of a deals-like table (BENCH_ROWS overrides): an integer key, currency price and quantity,
// a date-time, Cyrillic texts, and nulls in every tenth row's text.
//
//   dBASE      the export engine's table step into a dBASE IV file beside shapelib's DBF writer
//   workbook   the export's workbook writer (TExportToExcel) beside libxlsxwriter in its
//              constant-memory mode
//   CDS        the export engine's table step, which copies the rows into a dataset of their
//              fields saved in the engine's binary form, beside the engine's own save of the
//              ready table
//   XML        the export engine's table step into the recordset XML form beside a bare
//              QXmlStreamWriter writing the same rows as z:row elements
//
// Each line prints the export's rows per second, the peer's and their ratio (the best of
// BENCH_ROUNDS rounds, 3 by default), and the seconds of an append run over the file the
// export wrote, which finds every row stored and adds nothing. BENCH_KINDS (names joined by ',')
// runs only those kinds.

#include <shapefil.h>
#include <xlsxwriter.h>

#include <QFile>
#include <QXmlStreamWriter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "export/tables/ExpTables.h"
#include "export/tables/TExportToExcel.h"
#include "foundation/mxDates.h"
#include "platform/TextCodec.h"
#include "platform/dataset/ClientDataSet.h"

namespace {

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void MakeDeals(TClientDataSet& ds, int n) {
    ds.FieldDefs().Add("nomer", ftInteger);
    ds.FieldDefs().Add("share", ftString, 12);
    ds.FieldDefs().Add("mnem", ftString, 32);
    ds.FieldDefs().Add("summ", ftCurrency);
    ds.FieldDefs().Add("kolich", ftCurrency);
    ds.FieldDefs().Add("dat", ftDateTime);
    ds.FieldDefs().Add("brocer", ftString, 12);
    ds.CreateDataSet();
    ds.SetLogChanges(false);
    std::mt19937 rng(42);
    const char* names[] = {"Пшеница 3 кл.", "Ячмень", "Кукуруза", "Сахар-песок", "Подсолнечник"};
    for (int i = 0; i < n; ++i) {
        ds.Append();
        ds.Fields(0).SetAsInteger(i + 1);
        ds.Fields(1).SetAsString("S" + std::to_string(rng() % 100000));
        ds.Fields(2).SetAsString(names[rng() % 5]);
        ds.Fields(3).SetAsCurrency(Currency::FromRaw(static_cast<std::int64_t>(rng() % 200000000)));
        ds.Fields(4).SetAsCurrency(Currency::FromInt(static_cast<std::int64_t>(rng() % 1000)));
        ds.Fields(5).SetAsDateTime(46000 + i / 86400.0);
        if (i % 10 != 0) ds.Fields(6).SetAsString("ДЕМО" + std::to_string(rng() % 100));
        ds.Post();
    }
}

double Best(int rounds, const std::function<void()>& run) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

void ShapelibDbf(TClientDataSet& ds, const std::string& path) {
    DBFHandle h = DBFCreateEx(path.c_str(), "LDID/38");
    DBFAddField(h, "nomer", FTInteger, 11, 0);
    DBFAddField(h, "share", FTString, 12, 0);
    DBFAddField(h, "mnem", FTString, 32, 0);
    DBFAddField(h, "summ", FTDouble, 20, 4);
    DBFAddField(h, "kolich", FTDouble, 20, 4);
    DBFAddField(h, "dat", FTString, 23, 0);
    DBFAddField(h, "brocer", FTString, 12, 0);
    int row = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
        DBFWriteIntegerAttribute(h, row, 0, ds.Fields(0).AsInteger());
        DBFWriteStringAttribute(h, row, 1, ds.Fields(1).AsString().c_str());
        DBFWriteStringAttribute(h, row, 2, Utf8ToCp866(ds.Fields(2).AsString()).c_str());
        DBFWriteDoubleAttribute(h, row, 3, ds.Fields(3).AsCurrency().ToDouble());
        DBFWriteDoubleAttribute(h, row, 4, ds.Fields(4).AsCurrency().ToDouble());
        DBFWriteStringAttribute(h, row, 5,
                                FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", ds.Fields(5).AsDateTime()).c_str());
        if (ds.Fields(6).IsNull())
            DBFWriteNULLAttribute(h, row, 6);
        else
            DBFWriteStringAttribute(h, row, 6, Utf8ToCp866(ds.Fields(6).AsString()).c_str());
    }
    DBFClose(h);
}

void XlsxWriterBook(TClientDataSet& ds, const std::string& path) {
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "deals");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy hh:mm:ss");
    for (int c = 0; c < ds.FieldCount(); ++c)
        worksheet_write_string(sheet, 1, c, ds.Fields(c).FieldName().c_str(), nullptr);
    lxw_row_t row = 2;
    for (ds.First(); !ds.Eof(); ds.Next(), ++row) {
        worksheet_write_number(sheet, row, 0, ds.Fields(0).AsInteger(), nullptr);
        worksheet_write_string(sheet, row, 1, ds.Fields(1).AsString().c_str(), nullptr);
        worksheet_write_string(sheet, row, 2, ds.Fields(2).AsString().c_str(), nullptr);
        worksheet_write_number(sheet, row, 3, ds.Fields(3).AsCurrency().ToDouble(), nullptr);
        worksheet_write_number(sheet, row, 4, ds.Fields(4).AsCurrency().ToDouble(), nullptr);
        worksheet_write_number(sheet, row, 5, ds.Fields(5).AsDateTime(), date);
        if (!ds.Fields(6).IsNull()) worksheet_write_string(sheet, row, 6, ds.Fields(6).AsString().c_str(), nullptr);
    }
    workbook_close(book);
}

void BareXml(TClientDataSet& ds, const std::string& path) {
    QFile file(QString::fromStdString(path));
    file.open(QIODevice::WriteOnly);
    QXmlStreamWriter w(&file);
    w.writeStartDocument();
    w.writeStartElement("xml");
    w.writeStartElement("rs:data");
    for (ds.First(); !ds.Eof(); ds.Next()) {
        w.writeStartElement("z:row");
        for (int i = 0; i < ds.FieldCount(); ++i) {
            const TField& f = ds.Fields(i);
            if (f.IsNull()) continue;
            w.writeAttribute(QString::fromStdString(f.FieldName()),
                             QString::fromStdString(i == 5 ? FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", f.AsDateTime())
                                                           : f.AsString()));
        }
        w.writeEndElement();
    }
    w.writeEndDocument();
}

// The export engine's step for one file kind, a whole export or an append run.
void EngineStep(TClientDataSet& deals, int kind, const std::string& path, bool append) {
    const std::vector<bool> flags(static_cast<std::size_t>(deals.FieldCount()), false);
    ExportDataSetToFile(deals, kind, path, "deals", "dat", flags, append, false, 0, 0, nullptr);
}

bool Wanted(const char* kind) {
    const char* only = std::getenv("BENCH_KINDS");
    return !only || !*only || ("," + std::string(only) + ",").find("," + std::string(kind) + ",") != std::string::npos;
}

double Seconds(const std::function<void()>& run) { return Best(1, run); }

void Line(const char* kind, int rows, double mine, double peer, const char* peerName, double append) {
    std::printf("%-9s export %10.0f rows/s   %-22s %10.0f rows/s   ratio %.2f   append run %.2f s\n", kind, rows / mine,
                peerName, rows / peer, mine / peer, append);
}

}  // namespace

int main() {
    const int rows = EnvInt("BENCH_ROWS", 1000000);
    const int rounds = EnvInt("BENCH_ROUNDS", 3);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("export_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto at = [&](const char* name) { return (dir / name).string(); };
    TClientDataSet deals;
    MakeDeals(deals, rows);
    std::printf("%d rows, best of %d rounds\n", rows, rounds);

    // Each export's last round leaves its file for the append run.
    if (Wanted("dBASE")) {
        const double dbf = Best(rounds, [&] { EngineStep(deals, 0, at("deals.DBF"), false); });
        Line("dBASE", rows, dbf, Best(rounds, [&] { ShapelibDbf(deals, at("peer.dbf")); }), "shapelib",
             Seconds([&] { EngineStep(deals, 0, at("deals.DBF"), true); }));
    }
    if (Wanted("workbook")) {
        const double book = Best(rounds, [&] {
            std::filesystem::remove(at("deals.xls"));
            TExportToExcel excel(false);
            excel.ExportDataSet(at("deals.xls"), "deals", nullptr, true, nullptr, &deals);
        });
        Line("workbook", rows, book, Best(rounds, [&] { XlsxWriterBook(deals, at("peer.xlsx")); }),
             "libxlsxwriter (c.m.)", Seconds([&] {
                 TExportToExcel excel(false);
                 excel.ExportDataSetFiltered(at("deals.xls"), "deals", nullptr, true, 0, 0, false, true, nullptr, "dat",
                                             &deals);
             }));
    }
    if (Wanted("CDS")) {
        const double cds = Best(rounds, [&] { EngineStep(deals, 3, at("deals.CDS"), false); });
        Line("CDS", rows, cds, Best(rounds, [&] { deals.SaveToFile(at("peer.CDS"), TDataPacketFormat::dfBinary); }),
             "engine's own save", Seconds([&] { EngineStep(deals, 3, at("deals.CDS"), true); }));
    }
    if (Wanted("XML")) {
        const double xml = Best(rounds, [&] { EngineStep(deals, 4, at("deals.XML"), false); });
        Line("XML", rows, xml, Best(rounds, [&] { BareXml(deals, at("peer.xml")); }), "bare QXmlStreamWriter",
             Seconds([&] { EngineStep(deals, 4, at("deals.XML"), true); }));
    }
    std::filesystem::remove_all(dir);
    return 0;
}
