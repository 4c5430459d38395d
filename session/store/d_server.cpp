/*
 * Keeps the process's local store of server tables: it creates, finds, saves and frees table
 * descriptions, sends table and procedure requests, and drives the start-up that makes the store
 * ready. A service list moves the state from Created to ServiceList; repeated timer_chag calls
 * then ask for the two description tables, build the other tables from their rows, load saved data
 * and end in Ready. Tables and requests sit in slot arrays under the store lock, which comes
 * before a table's lock. Code that waits pumps messages, so the store may be gone afterwards and
 * must be looked up again through its handle.
 */
#include "session/store/d_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "foundation/ConfigPaths.h"
#include "foundation/DebugLog.h"
#include "foundation/LogCategories.h"
#include "foundation/MessageDialogs.h"
#include "foundation/mxCDSTable.h"
#include "foundation/mxDataset.h"
#include "foundation/mxDateText.h"
#include "foundation/mxFiles.h"
#include "foundation/mxStrings.h"
#include "foundation/mxUtils.h"
#include "foundation/mxVariants.h"
#include "platform/Clock.h"
#include "platform/MessageLoop.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/FilterExpr.h"
#include "session/trading/TApserv_internal_data.h"
#include "session/client/T_system_control.h"
#include "session/logon/Tautorize_work_cesh.h"
#include "session/client/Tclient_full_description.h"
#include "session/store/d_cl_obrab.h"
#include "session/store/TStoreHandle.h"
#include "session/store/d_server_thread.h"
#include "session/store/load_data_from_client.h"
#include "session/trading/TorgRowChange.h"
#include "session/wire/soob_struct.h"
#include "session/wire/uds_packet.h"

namespace {

void LogError(const std::string& text) { WriteLog(1, 1, "cl_create_message_from_ClientDataSet3: " + text, "error"); }

void Log(const std::string& text, const std::string& category) { WriteLog(1, 1, text, category); }

constexpr const char* kDescTables = "desc_tab_table";
constexpr const char* kDescIndexes = "desc_tab_table_index";

// The indexes of the two description tables, which describe every other table's.
std::vector<Tt_tmp_class> BuiltInIndexes(const std::string& table) {
    // The braces follow the order kod, param, name, tip, ivdat, base, as in DescribedIndexes. For
    // desc_tab_table this gives desc_tab_table_PK, primary by tip "p" and current by base, and
    // desc_tab_table_vdat, which ApplyIndexRoles takes as the date index because its ivdat is 1.
    // The index table needs kod in its key as well, since one table may have several indexes.
    return {{table + "_PK", table == kDescIndexes ? "servis, ntable, kod" : "servis, ntable", "Упорядочивание по кодам",
             "p", 0, true},
            {table + "_vdat", "vdat DESC", "Упорядочивание по датам", "0", 1, false}};
}

std::string Text(TClientDataSet* ds, std::string_view field) {
    std::string text;
    FieldAsStr(ds, field, false, text);
    return text;
}

// The parameters of the table on desc_tab_table's current row.
void CopyParameters(TClientDataSet* d, TTableDescriptionPlan& p) {
    // Reads the row the dataset stands on, so the caller must have located it. Both describe_table
    // and ReadParameters go through here, which keeps a later rebuild of indexes and the first
    // description in step.
    p.caption = Text(d, "name");
    p.tip_work = Text(d, "tip_work");
    p.vdat_field = Text(d, "vdat_field");
    p.vdat_tip = Text(d, "vdat_tip");
    p.vdat_len = FieldAsIntDef(d, "vdat_len", 0);
    p.id_active = FieldAsBoolDef(d, "id_active", false);
    p.id_system = FieldAsBoolDef(d, "id_system", false);
    p.id_auto = FieldAsBoolDef(d, "id_auto", false);
    p.id_save = FieldAsBoolDef(d, "id_save", false);
    p.id_load = FieldAsBoolDef(d, "id_load", false);
    p.id_many = FieldAsBoolDef(d, "id_many", false);
}

// desc_tab_table's own parameters while it is still empty.
void DescTablesDefaults(TTableDescriptionPlan& p) {
    // Before its first rows arrive the table has no row about itself that describe_table could
    // locate. What is not set here keeps the value of the fresh plan.
    p.caption = "Описание таблиц";
    p.tip_work = "a";
    p.vdat_field = "vdat";
    p.vdat_tip = "d";
    p.vdat_len = 0;
}

// Overwrites what the table had, even values set by hand: the id_system that init_chag1 gives the
// description tables is replaced here once a plan is applied.
void ApplyParameters(const TTableDescriptionPlan& p, Td_table_description& t) {
    t.caption = p.caption;
    t.tip_work = p.tip_work;
    t.vdat_field = p.vdat_field;
    t.vdat_tip = p.vdat_tip;
    t.vdat_len = p.vdat_len;
    t.id_active = p.id_active;
    t.id_system = p.id_system;
    t.id_auto = p.id_auto;
    t.id_save = p.id_save;
    t.id_load = p.id_load;
    t.id_many = p.id_many;
}

// The active index descriptions of the table in desc_tab_table_index, in row order.
std::vector<Tt_tmp_class> DescribedIndexes(TClientDataSet* di, const Td_table_description& t) {
    // Walks the whole index table and leaves its cursor at the end. Rows are matched by servis,
    // not by wservis, so tables of the same name and service in two service groups get the same
    // indexes. Row order matters afterwards: where two rows claim one role, ApplyIndexRoles lets
    // the later one win.
    std::vector<Tt_tmp_class> described;
    for (di->First(); !di->Eof(); di->Next()) {
        if (Text(di, "servis") != t.servis || Text(di, "ntable") != t.name || !FieldAsBoolDef(di, "id_active", false))
            continue;
        described.push_back({Text(di, "kod"), Text(di, "param"), Text(di, "name"), Text(di, "tip"),
                             FieldAsIntDef(di, "ivdat", 0), FieldAsBoolDef(di, "base", false)});
    }
    return described;
}

// Builds the described indexes the dataset lacks or has otherwise; keeps the matching ones and
// those no description names. Every described index that exists afterwards has its caption.
void BuildIndexes(TClientDataSet& ds, Td_table_description& t, const std::vector<Tt_tmp_class>& described) {
    // Cleared first, so that an index which is skipped or refused below has no caption left from
    // an earlier build.
    t.indexCaptions.clear();
    for (const Tt_tmp_class& d : described) {
        std::string fields;
        std::string descFields;
        if (!parse_index_expression(d.param, fields, descFields)) {
            Log("пустое ключевое выражение для индекса " + d.kod, "error");
            continue;
        }
        const std::string where = d.kod + "  " + t.servis + "/" + t.name;
        // The comparison is made on the parsed lists, not on the description's text: "vdat DESC"
        // matches an index whose fields and descFields are both "vdat". An index that matches is
        // left alone, which spares sorting the rows again.
        if (const TIndexDef* have = ds.IndexDefs().Find(d.kod)) {
            if (have->descFields == descFields && have->fields == fields) {
                t.indexCaptions[d.kod] = d.name;
                Log("совпал индекс: " + where, "table_war");
                continue;
            }
            Log("удален индекс: " + where, "table_war");
            ds.DeleteIndex(d.kod);
        }
        // "p" gives the primary index and "u" a unique one; any other tip, such as the "0" of the
        // built-in date index, gives a plain index that accepts repeated keys.
        const TIndexOptions options = d.tip == "p" ? ixPrimary : d.tip == "u" ? ixUnique : 0;
        try {
            ds.AddIndex(d.kod, fields, options, descFields);
        } catch (const std::exception& e) {
            // Rows the index refuses (a repeated unique key) or a field the table lacks: the
            // table goes on without this index, and the others are still built.
            Log("не создан индекс: " + where + " : " + e.what(), "error");
            continue;
        }
        t.indexCaptions[d.kod] = d.name;
        Log("создан индекс: " + where, "table_war");
    }
}

// The primary, vdat and current index from the descriptions of indexes the dataset has.
void ApplyIndexRoles(TClientDataSet& ds, Td_table_description& t, const std::vector<Tt_tmp_class>& described) {
    // Points into the caller's list, which outlives this call. The index is switched once after
    // the loop, so with several base rows only the last one is made current; with none the dataset
    // keeps the order it was given before.
    const std::string* current = nullptr;
    for (const Tt_tmp_class& d : described) {
        // BuildIndexes may have skipped a description or failed to create its index, so a role is
        // given here only for an index that is really there.
        if (!ds.IndexDefs().Find(d.kod)) continue;
        if (d.tip == "p") t.primaryIndex = d.kod;
        if (d.ivdat == 1) t.vdatIndex = d.kod;
        if (d.base) current = &d.kod;
    }
    if (current) ds.SetIndexName(*current);
}

// An index whose first field is the field, in descending order: its first row holds the latest
// value (nulls come last).
bool LeadsDescending(const TIndexDef& index, const std::string& field) {
    // Only the leading field counts. With fields "vdat;kod" and descFields "vdat" the field "vdat"
    // gives true; with "kod;vdat" it gives false, because the first row then holds the latest date
    // of the first kod only. The ixDescending option turns the whole index round, so descFields
    // need not be looked at.
    const std::vector<std::string> fields = SplitFieldList(index.fields);
    if (fields.empty() || !SameName(fields.front(), field)) return false;
    if (index.options & ixDescending) return true;
    const std::vector<std::string> desc = SplitFieldList(index.descFields);
    return std::any_of(desc.begin(), desc.end(), [&](const std::string& d) { return SameName(d, field); });
}

// LeadsDescending, parsed again only when the index or the field differs from the shape known.
bool LatestFirst(const TIndexDef* index, const std::string& field, TVdatIndexShape& known) {
    // The known shape holds the definition's values and not its address, so an index dropped and
    // built again under the same name with other fields is noticed. Without an index the answer is
    // false and the shape is left as it was.
    if (!index) return false;
    const bool same = index->name == known.index.name && index->fields == known.index.fields &&
                      index->descFields == known.index.descFields && index->options == known.index.options &&
                      field == known.field;
    if (!same) known = {*index, field, LeadsDescending(*index, field)};
    return known.latestFirst;
}

// The definition of the index named. The exact spelling is looked for first: it spares the
// comparison without regard to case that Find makes of every name, and names differ in more
// than case (the engine refuses a second index of the same name in another case).
const TIndexDef* IndexDefinition(TClientDataSet& ds, const std::string& name) {
    // The pointer leads into the dataset's own definitions, so it is good only until an index is
    // added or deleted.
    const TIndexDefs& defs = ds.IndexDefs();
    for (const TIndexDef& d : defs.Items())
        if (d.name == name) return &d;
    return defs.Find(name);
}

// With a date index that puts the latest value first, one row is enough: for dates 45000.5 and
// 45001.25 the first row already gives 45001.25. Otherwise every row is read and the greatest
// value kept. A table without rows gives 0. Both ways move the cursor, and the date index, when
// named, stays current afterwards, so the caller must hold the table's lock.
TDateTime LatestChangeDate(TClientDataSet& ds, TField& field, const std::string& vdatIndex, TVdatIndexShape& shape) {
    if (!vdatIndex.empty()) {
        ds.SetIndexName(vdatIndex);
        if (LatestFirst(IndexDefinition(ds, vdatIndex), field.FieldName(), shape)) {
            ds.First();
            return ds.Eof() ? 0 : field.AsDateTime();
        }
    }
    TDateTime latest = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) latest = std::max(latest, field.AsDateTime());
    return latest;
}

}  // namespace

// Packs the dataset into a packet, wraps that as the body of a new record and addresses it. Every
// failure, an exception included, ends in one logged line and a null record, so callers test the
// pointer and need no handler of their own. Nothing is sent here: the record belongs to the
// caller.
PMessageRecord cl_create_message_from_ClientDataSet3(const TTCP_message& factory, TClientDataSet* dataset,
                                                     std::string_view clas, std::string_view tip,
                                                     std::string_view wservis, std::string_view server) {
    try {
        std::string packet;
        if (uds_packet_write(2, {}, dataset, packet) != UDS_OK) {
            LogError("ошибка формирования тела сообщения");
            return nullptr;
        }
        if (packet.empty()) {
            LogError("получена пустая область памяти");
            return nullptr;
        }
        PMessageRecord record = factory.create_message3_from_array(clas, tip, static_cast<std::int32_t>(packet.size()),
                                                                   packet.data(), wservis, server);
        if (!record) {
            LogError("не создано сообщение");
            return nullptr;
        }
        tuz_message_address(record.get(), server, wservis, true);
        return record;
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

bool cl_send_create_message_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                std::string_view wservis, std::string_view server) {
    // Logs and returns false, so that it can stand on the right of || below: the function gives
    // true only when send_message did.
    const auto fail = [](const char* error) {
        WriteLog(1, 1, std::string("cl_send_create_message_from_ClientDataSet3: ") + error, "error");
        return false;
    };
    Tclient_full_description* session = ClientSession();
    TDataTCP* link = session ? session->link() : nullptr;
    // Without a session or a link there is no factory to make the record with; that case joins the
    // failure of the packing and gets the same line.
    PMessageRecord record =
        link ? cl_create_message_from_ClientDataSet3(link->get_factory(), dataset, clas, tip, wservis, server)
             : nullptr;
    if (!record) return fail("не создано сообщение");
    return link->send_message(std::move(record)) || fail("ошибка отправки ");
}

// Sends a dataset under the authorisation item in a slot. The destination server is the item's,
// not the caller's, which is why the slot is checked before the record is made. The sending
// itself, with its enciphering, is left to cl_send_crmessage, which logs its own failures; the
// line at the end here is for what goes wrong before that call or is thrown.
bool cl_send_create_crmessage_from_ClientDataSet3(TClientDataSet* dataset, std::string_view clas, std::string_view tip,
                                                  bool encipherBody, std::int32_t slot, std::string_view wservis) {
    std::string error;
    try {
        Tautorize_work_cesh* cache = autorize_work_cesh();
        const TAutorizeItem item = cache ? cache->get_item(slot) : nullptr;
        Tclient_full_description* session = ClientSession();
        TDataTCP* link = session ? session->link() : nullptr;
        if (!cache) {
            error = "autorize_work_cesh.mas=nil";
        } else if (!item) {
            char text[96];
            std::snprintf(text, sizeof text, "не верен номер криптоконтекста (%d)", slot);
            error = text;
        } else if (PMessageRecord record =
                       link ? cl_create_message_from_ClientDataSet3(link->get_factory(), dataset, clas, tip, wservis,
                                                                    autorize_item_server_name(item.get()))
                            : nullptr) {
            return cl_send_crmessage(std::move(record), wservis, slot, true, encipherBody);
        } else {
            error = "не создано сообщение";
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    WriteLog(1, 1, "cl_send_create_crmessage_from_ClientDataSet3: " + error, "error");
    return false;
}

// Takes the record over: it is gone after the call whether or not it was sent. The refusals are
// tried in order, a missing item, then a server name that is empty or "?", then the enciphering,
// then the link, and the first one met gives the log line.
bool cl_send_crmessage(PMessageRecord record, std::string_view wservis, std::int32_t slot, bool client,
                       bool encipherBody) {
    if (!record) return false;
    std::string error;
    try {
        Tautorize_work_cesh* cache = autorize_work_cesh();
        const TAutorizeItem item = cache ? cache->get_item(slot) : nullptr;
        const std::string server = autorize_item_server_name(item.get());
        Tclient_full_description* session = ClientSession();
        TDataTCP* link = session ? session->link() : nullptr;
        if (!item) {
            error = "неверен номер криптоконтекста " + std::to_string(slot);
        } else if (server.empty() || server == "?") {
            error = "не найден сервер назначения по контексту " + std::to_string(slot);
        } else {
            // The address is put on before autorize_cript3_out takes the record and gives back the
            // one to send. A null result there means the enciphering failed, and the record must
            // not go out in its plain form. Without encipherBody the addressed record is sent as
            // it is.
            tuz_message_address(record.get(), server, wservis, client);
            if (encipherBody) record = autorize_cript3_out(item.get(), std::move(record));
            if (!record)
                error = "ошибка криптования: get_cripto_telo3 " + std::to_string(slot);
            else if (!link || !link->send_message(std::move(record)))
                error = "ошибка отправки ";
            else
                return true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    WriteLog(1, 1, "cl_send_crmessage: " + error, "error");
    return false;
}

// Builds the "syst"/"reco" message as a dataset of one row. It works from its arguments alone,
// without looking for the session or its link, and leaves the sending to the caller. A missing
// layout field throws and ends, like a failed packing, in a logged line and null.
PMessageRecord link_reconnect_record(const TTCP_message& factory, const TLinkReconnect& fields) {
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_reco();
        layout->Append();
        layout->FieldByName("thread_n").SetAsInteger(fields.thread_n);
        layout->FieldByName("thread_a").SetAsInteger(fields.thread_a);
        layout->FieldByName("nomer_input").SetAsInteger(fields.nomer_input);
        layout->FieldByName("user").SetAsString(fields.user);
        layout->FieldByName("server").SetAsString(fields.server);
        layout->FieldByName("my_server").SetAsString("");
        layout->FieldByName("tip").SetAsString("c");
        layout->FieldByName("dat").SetAsDateTime(fields.dat);
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "reco", fields.wservis,
                                                     fields.server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

// The same pattern as link_reconnect_record for "syst"/"end0": one row whose param is the user,
// and null after a logged line on failure.
PMessageRecord link_goodbye_record(const TTCP_message& factory, const std::string& user, const std::string& wservis,
                                   const std::string& server) {
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_param();
        layout->Append();
        layout->FieldByName("param").SetAsString(user);
        layout->Post();
        return cl_create_message_from_ClientDataSet3(factory, layout.get(), "syst", "end0", wservis, server);
    } catch (const std::exception& e) {
        LogError(e.what());
        return nullptr;
    }
}

// ---- the store ----

namespace {

constexpr std::size_t kNumberedFolders = 20;  // the name itself and "__1" to "__19"
constexpr const char* kLockFileName = "PROTECT.TXT";
constexpr const char* kNoFolder = "Рабочий каталог системы хранения не определен";

std::mutex gRequesterLock;  // the requester, against its replacement while another thread asks
TTableRequester gRequester;

// The owner and the pointer beside it change together, in xran_create and xran_free. The atomic
// pointer lets code on another thread see whether there is a store, but it does not keep that
// store alive.
std::unique_ptr<Ttuz_database_xran> gStore;  // user-interface thread
std::atomic<Ttuz_database_xran*> gStorePtr{nullptr};

std::string TableText(std::string_view wservis, std::string_view name) {
    return std::string(wservis) + "/" + std::string(name);
}

// The user's name as one folder name: what a file name cannot hold, and control characters,
// become '_'; empty, or a name of dots only, cannot be one.
bool SafeFolderName(const std::string& name, std::string& folder) {
    // The folder is written even when the answer is false, so the answer must be tested first.
    // "a", a tab and "b" give "a_b". A name such as ".." has nothing but dots, find_first_not_of
    // finds no character, and the name is refused; used in a path it would lead out of the DATA
    // folder. An empty name fails the same way.
    folder = MakeValidFileName(name, '_');
    for (char& c : folder)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    return folder.find_first_not_of('.') != std::string::npos;
}

// Runs on every way out of a scope.
template <class F>
class AtExit {
public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    // A copy would run the action a second time when it is destroyed.
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    F f_;
};

}  // namespace

// Ends the waits of d_server_zapros_get with kZaprosAborted for as long as it stays set. The wait
// does not clear it; xran_create does, so that a new store does not start with its requests
// aborted.
std::atomic<bool> requests_abort{false};
// True while a request is being waited for. A wait may start inside another one's pump, so each
// puts back the value it found rather than false.
std::atomic<bool> zapros_busy{false};

// Makes the folder if needed and claims it through a lock on a file inside it. The three results
// steer the caller's search: Held means try the next name, NotMade means the place itself cannot
// be used and the search should end. The claim this object already had is let go first, even when
// the new one fails.
TFolderLock::Claim TFolderLock::Take(const std::string& folder, const std::string& logFolder) {
    Release();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The error code of create_directories is not decisive, since the folder may exist already;
    // whether there is a directory now settles it.
    if (!std::filesystem::is_directory(folder, ec)) {
        Log("Ttuz_database_xran.Ошибка при создании директории " + logFolder, "error");
        return Claim::NotMade;
    }
    const std::string file = DirWithSlash(folder) + kLockFileName;
    // A missing lock file is made by the open itself; ENOENT ("File not found") is left only for
    // a folder that went away meanwhile, which is told like any other failure.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // A lock file that cannot be opened counts as held: the folder cannot be claimed, but a folder
    // with another number still may be.
    if (fd < 0) {
        Log("Ttuz_database_xran.не открыт файл " + file + ": " + std::strerror(errno), "error");
        return Claim::Held;
    }
    // LOCK_NB makes the call return at once instead of waiting for the other copy to end.
    // EWOULDBLOCK is then the ordinary sign that another holder has the folder and gets no error
    // line here. The code is saved before close, which may change errno.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            Log("Ttuz_database_xran.не захвачен файл " + file + ": " + std::strerror(error), "error");
        return Claim::Held;
    }
    // The open descriptor is the claim: it must stay open for as long as the folder is used. The
    // system closes it when the process ends, so a crash leaves no stale lock, only the file.
    fd_ = fd;
    return Claim::Claimed;
}

void TFolderLock::Release() {
    // Makes a second call harmless, which Take and release_folders count on, as they release
    // without asking whether anything is held.
    if (fd_ < 0) return;
    // Closing the last descriptor of the open file lets the lock go.
    ::close(fd_);
    fd_ = -1;
}

Ttuz_database_xran::Ttuz_database_xran() : worker_(std::make_unique<Td_server_thread>(*this)) {}

// The worker goes before the tables and requests it could still be working on. After xran_free the
// folders are already released, so masterDir is empty and the save inside clear_descriptions does
// nothing: the rows were written before.
Ttuz_database_xran::~Ttuz_database_xran() {
    life_.reset();
    worker_.reset();
    clear_descriptions(false);
    workTimeWindows.clear();
    std::vector<std::shared_ptr<Td_zapros_description>> requests;
    {
        // The requests are moved out under the lock and destroyed after it is let go, because a
        // request may own a wait window.
        T_CS_Guard hold(lock);
        requests.swap(zaproses_);
    }
}

void Ttuz_database_xran::set_callbacks(TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded) {
    onEvent_ = std::move(onEvent);
    onTableLoaded_ = std::move(onTableLoaded);
}

// Hashes views, so a lookup needs no string copies. The mix is not symmetric: a name and a group
// that change places generally give another value, where a plain exclusive-or would give the same
// one.
std::size_t Ttuz_database_xran::TableKeyHash::operator()(const TableKeyView& k) const {
    const std::size_t h = std::hash<std::string_view>()(k.name);
    return h ^ (std::hash<std::string_view>()(k.wservis) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// The index entry is made from the size before the push, which is the position the table is about
// to get: with 4 slots the new one is 4. emplace keeps an existing entry, so a second table with
// the same key takes a slot but stays hidden behind the first until ForgetSlot lets that one go. A
// null table takes a slot without a key.
void Ttuz_database_xran::AddTable(std::shared_ptr<Td_table_description> t) {
    T_CS_Guard hold(lock);
    if (t) index_.emplace(TableKey{t->name, t->wservis}, tables_.size());
    tables_.push_back(std::move(t));
}

// The returned pointer shares ownership: a table deleted from the store meanwhile lives on until
// the caller lets it go.
std::shared_ptr<Td_table_description> Ttuz_database_xran::find_table(std::string_view name, std::string_view wservis) {
    T_CS_Guard hold(lock);
    const auto it = index_.find(TableKeyView{name, wservis});
    return it == index_.end() ? nullptr : tables_[it->second];
}

// Empties a slot and mends the index; callers hold the store lock and pass a slot that has a
// table. The slot is set to null and not erased, since erasing would shift the positions kept in
// index_.
std::shared_ptr<Td_table_description> Ttuz_database_xran::ForgetSlot(std::size_t i) {
    std::shared_ptr<Td_table_description> gone = std::move(tables_[i]);
    tables_[i] = nullptr;
    const auto it = index_.find(TableKeyView{gone->name, gone->wservis});
    // The index names the first slot of a key. With one key in slots 2 and 5, freeing 5 leaves the
    // entry at 2, while freeing 2 must move it to 5, or the second table could no longer be found.
    // The search starts after i because an earlier slot with this key would have been the one
    // indexed.
    if (it == index_.end() || it->second != i) return gone;
    index_.erase(it);
    for (std::size_t j = i + 1; j < tables_.size(); ++j)
        if (tables_[j] && tables_[j]->name == gone->name && tables_[j]->wservis == gone->wservis) {
            index_.emplace(TableKey{gone->name, gone->wservis}, j);
            break;
        }
    return gone;
}

// Maps a letter to a description table and looks it up under systemWservis. That group is learnt
// from the record of a service list, so these tables cannot be found before one has come. An
// unknown letter and a table not yet added both give null.
std::shared_ptr<Td_table_description> Ttuz_database_xran::find_system_table(char letter) {
    const char* table = nullptr;
    switch (letter) {
        case 't': table = kDescTables; break;
        case 'i': table = kDescIndexes; break;
        case 'f': table = "desc_tab_table_field"; break;
        case 's': table = "desc_tab_soob"; break;
        case 'u': table = "desc_tab_soob_field"; break;
        case 'v': table = "desc_tab_soob_wservis"; break;
        default: return nullptr;
    }
    return find_table(table, systemWservis);
}

// Does nothing for a table that is not there. The pointer is declared outside the locked block so
// that it outlives the guard.
void Ttuz_database_xran::delete_table(std::string_view wservis, std::string_view name) {
    std::shared_ptr<Td_table_description> gone;
    {
        T_CS_Guard hold(lock);
        const auto it = index_.find(TableKeyView{name, wservis});
        if (it == index_.end()) return;
        Log("Ttuz_database_xran.delete_table: " + TableText(wservis, name), "table_war");
        gone = ForgetSlot(it->second);
    }
    // Freed outside the store lock (when nobody else holds it): closing a local table writes its file.
}

void Ttuz_database_xran::delete_wservis_tables(std::string_view wservis) {
    std::vector<std::shared_ptr<Td_table_description>> gone;
    {
        T_CS_Guard hold(lock);
        // Several tables with one key are no problem: ForgetSlot moves the index on to the next of
        // them, and the loop reaches and frees that one in its turn.
        for (std::size_t i = 0; i < tables_.size(); ++i)
            if (tables_[i] && tables_[i]->wservis == wservis) gone.push_back(ForgetSlot(i));
    }
    // Freed outside the store lock, as delete_table does.
}

// A copy that can be walked without the store lock, with each table kept alive meanwhile. Freed
// slots come along as null, so each entry must be tested.
std::vector<std::shared_ptr<Td_table_description>> Ttuz_database_xran::Tables() {
    T_CS_Guard hold(lock);
    return tables_;
}

// Counts positions, freed ones included; it is not the number of tables in the store.
std::size_t Ttuz_database_xran::TableSlots() {
    T_CS_Guard hold(lock);
    return tables_.size();
}

// The pointer is not an owner, and the table's shared pointer ends with this call: the dataset may
// be used only while something else keeps the table. An unknown table gives null and kind 0.
TClientDataSet* Ttuz_database_xran::get_table_dataset(std::string_view name, std::string_view wservis,
                                                      std::int32_t& kind) {
    kind = 0;
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    return t ? t->dataset_and_kind(kind) : nullptr;
}

// Gives the caller a cursor of its own over the index or field descriptions of one table, already
// filtered and on its first matching row. Moving it or changing its filter leaves the description
// table's own cursor alone, which other code positions for itself. Letters other than 'i' and 'f'
// are refused, although find_system_table knows more of them.
std::unique_ptr<TClientDataSet> Ttuz_database_xran::get_table_component(char letter, const std::string& servis,
                                                                        const std::string& ntable) {
    const std::string place = "Ttuz_database_xran.get_table_component: ";
    const std::shared_ptr<Td_table_description> system =
        letter == 'i' || letter == 'f' ? find_system_table(letter) : nullptr;
    if (!system) {
        Log(place + "не найдена системная таблица " + std::string(1, letter), "error");
        return nullptr;
    }
    TClientDataSet* source = system->get_dataset();
    if (!source) {
        Log(place + "не создана таблица в описании " + std::string(1, letter), "error");
        return nullptr;
    }
    try {
        auto component = std::make_unique<TClientDataSet>();
        component->CloneCursor(*source, true, false);
        component->SetFilter("servis=" + QuotedFilterText(servis) + " and ntable=" + QuotedFilterText(ntable) + " ");
        component->SetFiltered(true);
        component->First();
        return component;
    } catch (const std::exception& e) {
        Log(place + e.what(), "error");
        return nullptr;
    }
}

void Ttuz_database_xran::RequestWhole(Td_table_description& t) {
    // The state changes before the request goes out, so a repeated call meanwhile finds Asked and
    // does not send a second one. It stays Asked if the sending fails; open_tables takes such a
    // table up again when it has id_load.
    t.state = TTableState::Asked;
    get_table_from_server_BDE(this, &t, false, false);
}

// Never waits: it says whether the table can be used now and, on the first call for a table that
// is only described, asks the server for it. The caller comes back later. The in_work mark is set
// whatever the answer and matters afterwards, because save_tables writes only tables that have it.
bool Ttuz_database_xran::table_is_ready(std::string_view name, std::string_view wservis) {
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    if (!t) return false;
    t->in_work = true;
    const TTableState state = t->state.load();
    if (state == TTableState::Active) return true;
    if (state == TTableState::Described) {
        RequestWhole(*t);
        return false;
    }
    log("Ttuz_database_xran.table_is_ready: повторный запрос к таблице до окончания инициализации: " +
            TableText(wservis, name) + " status=" + static_cast<char>(state),
        "table_war");
    return false;
}

// Three outcomes must be told apart: folder and name filled, the local table can be opened; error
// filled, it cannot; all three empty, the table has been asked for or is still coming and the
// caller should try again. An active memory table, tip_xran 1, has no file to open and ends in the
// error.
void Ttuz_database_xran::get_table_dataset_as_path(std::string_view name, std::string_view wservis, std::string& error,
                                                   std::string& folder, std::string& tableName) {
    error.clear();
    folder.clear();
    tableName.clear();
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    if (!t) {
        error = "не найдена таблица " + TableText(wservis, name);
        return;
    }
    const TTableState state = t->state.load();
    if (state == TTableState::Active) {
        if ((t->tip_xran == 2 || t->tip_xran == 3) && t->localTable) {
            folder = workDir;
            tableName = t->name;
        } else {
            error = "в активном состоянии table=NIL " + TableText(wservis, name);
        }
    } else if (state == TTableState::Described) {
        RequestWhole(*t);
    } else {
        log("Ttuz_database_xran.get_table_dataset_as_path: повторный запрос к таблице: " + TableText(wservis, name) +
                " status=" + static_cast<char>(state),
            "table_war");
    }
}

// Clones exist only for memory tables, and the table must be Active so that the clone does not
// start on rows still arriving. The store checks and logs; the table keeps the account of its
// clones.
bool Ttuz_database_xran::clone_cursor_get(std::string_view name, std::string_view wservis, TClientDataSet* dataset) {
    const std::string place = "Ttuz_database_xran.clone_cursor_get: ";
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    std::string refusal;
    if (!t)
        refusal = "не найдена таблица ";
    else if (t->state.load() != TTableState::Active)
        refusal = "таблица не активна ";
    else if (t->tip_xran != 1)
        refusal = "тип хранения не предполагает работу с клонированными курсорами " + std::to_string(t->tip_xran) + " ";
    if (!refusal.empty()) {
        log(place + refusal + TableText(wservis, name), "error");
        return false;
    }
    return t->clone_cursor_get(dataset);
}

// Unlike clone_cursor_get this does not ask for the Active state: ResetTables may have set the
// table to Loading since the cursor was taken, and the cursor still has to be given back.
bool Ttuz_database_xran::clone_cursor_free(std::string_view name, std::string_view wservis, TClientDataSet* dataset) {
    const std::string place = "Ttuz_database_xran.clone_cursor_free: ";
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    std::string refusal;
    if (!t)
        refusal = "не найдена таблица ";
    else if (t->tip_xran != 1)
        refusal = "тип хранения не предполагает работу с клонированными курсорами " + std::to_string(t->tip_xran) + " ";
    if (!refusal.empty()) {
        log(place + refusal + TableText(wservis, name), "error");
        return false;
    }
    return t->clone_cursor_free(dataset);
}

// Copies index definitions only; no rows and no fields are taken over. The component is closed and
// its old definitions are replaced, but only once the source is known to exist: in the refused
// cases it is left untouched.
void Ttuz_database_xran::copy_table(TClientDataSet* component, std::string_view name, std::string_view wservis) {
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    if (!component || !t || t->state.load() != TTableState::Active) return;
    TClientDataSet* source = nullptr;
    std::vector<TIndexDef> defs;
    {
        // The memory table's rows change on the store's worker: its definitions are read under
        // the table's lock.
        T_CS_Guard hold(t->tableLock);
        source = t->get_dataset();
        if (source) defs = source->IndexDefs().Items();
    }
    if (!source) return;
    component->Close();
    TIndexDefs& out = component->IndexDefs();
    out.Clear();
    for (const TIndexDef& d : defs) {
        TIndexDef& copy = out.Add(d.name, d.fields, d.options);
        // Add takes the name, fields and options; the descending fields have to be carried over
        // separately, or a date index would turn ascending in the copy.
        copy.descFields = d.descFields;
    }
}

// Finds a row by its key and gives one field as a number. It moves the memory table's own cursor,
// so the table's lock is held and the clones' controls are switched off meanwhile. False for a
// table that is not ready, a row not found or a blank value, and value is then left as the caller
// had it.
bool Ttuz_database_xran::lookup_float(std::string_view name, std::string_view wservis, double& value,
                                      std::string_view field, TLocateOptions options,
                                      const std::vector<Variant>& keyValues, std::string_view keyFields) {
    const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
    if (!t || !t->has_dataset() || t->state.load() != TTableState::Active || t->tip_xran != 1) return false;
    T_CS_Guard hold(t->tableLock);
    set_enable_clone_control(*t, false);
    // Declared after the lock, so it is destroyed before it: on every return, and when something
    // throws, the controls come back on while the table is still locked.
    const AtExit controlsOn([&] { set_enable_clone_control(*t, true); });
    TClientDataSet& ds = *t->memoryTable;
    if (!ds.Locate(keyFields, keyValues, options)) return false;
    const Variant found = FieldValueByName(&ds, field);
    if (!VarNotBlank(found)) return false;
    value = found.ToDouble();
    return true;
}

// Kind is compared with tip_table, where 1 stands for procedures. Without all, the list stays
// empty until the store is Ready and leaves out system tables; with all both limits fall away, so
// the list can be shown during start-up. The old content is cleared in either case.
void Ttuz_database_xran::fill_table_list(std::vector<TTableListItem>& list, bool all, std::uint8_t kind) {
    list.clear();
    if (!all && get_state() != TStoreState::Ready) return;
    T_CS_Guard hold(lock);
    for (const std::shared_ptr<Td_table_description>& t : tables_) {
        if (!t || t->tip_table != kind || (!all && t->id_system)) continue;
        Td_short_table_description line{
            t->name, t->servis, t->wservis, static_cast<char>(t->state.load()), t->tip_rep, t->t1, t->t2, t->t3, t->t4};
        list.push_back({TableText(t->wservis, t->name), std::move(line)});
    }
}

bool Ttuz_database_xran::in_work_time() {
    if (workTimeWindows.empty()) return false;
    const TDateTime now = ClockDateTime();
    const T_system_control* settings = SystemControl();
    const bool onServerClock = settings && settings->time_zone;
    const std::int32_t localBias = onServerClock ? get_time_zone_bias() : 0;
    for (const TWorkTimeWindow& w : workTimeWindows) {
        if (w.end == 0) continue;
        const TDateTime time = server_time_of_day(now, onServerClock ? w.zone : 0, localBias);
        if (w.begin <= time && time <= w.end) return true;
    }
    return false;
}

// ---- service list ----

std::shared_ptr<const TServiceList> Ttuz_database_xran::Services() {
    // Hands out a shared list that is not changed once published: a reader may keep it while
    // read_service_list puts a new one in place. The result is not null even before the first
    // list. Its own small lock spares callers the store lock.
    MutexLock<Mutex> hold(servicesLock_);
    return services_ ? services_ : std::make_shared<const TServiceList>();
}

// For a service group the tip field holds its server's name. The first match counts; an unknown
// group leaves the name empty without a log line.
void Ttuz_database_xran::wservis_server(std::string_view wservis, std::string& server) {
    server.clear();
    const std::shared_ptr<const TServiceList> list = Services();
    for (const Td_wservis_desc& g : list->wservis)
        if (g.wservis == wservis) {
            server = g.tip;
            return;
        }
}

// Builds the new list aside and publishes it whole, so no reader meets half a list. A row with a
// blank servis describes a service group, and its tip is the server; a row with a servis describes
// a service inside a group. The fields are therefore pushed in a different order in the two
// branches.
void Ttuz_database_xran::read_service_list(const TMessageRecord* record, TClientDataSet& dataset) {
    T_CS_Guard hold(lock);
    const std::shared_ptr<const TServiceList> old = Services();
    if (old && !old->servis.empty()) log("уничтожено " + std::to_string(old->servis.size()) + " сервисов", "table");
    if (old && !old->wservis.empty())
        log("уничтожено " + std::to_string(old->wservis.size()) + " групп сервисов", "table");

    auto list = std::make_shared<TServiceList>();
    for (dataset.First(); !dataset.Eof(); dataset.Next()) {
        const std::string servis = Text(&dataset, "servis");
        if (TrimEx(servis).empty()) {
            list->wservis.push_back({Text(&dataset, "wservis"), Text(&dataset, "tip"), Text(&dataset, "param")});
            log("считан сервис: wservis=" + list->wservis.back().wservis, "debug");
        } else {
            list->servis.push_back({servis, Text(&dataset, "wservis"), Text(&dataset, "param"), Text(&dataset, "tip")});
            log("считан сервис: wservis=" + list->servis.back().wservis + " servis=" + servis, "debug");
        }
    }
    if (!list->servis.empty()) log("считано " + std::to_string(list->servis.size()) + " сервисов");
    if (!list->wservis.empty()) log("считано " + std::to_string(list->wservis.size()) + " групп сервисов");
    // Taken from the first suitable record and then kept, since the key of every description table
    // contains it: a later list from another source must not make those tables unfindable.
    if (record && systemWservis.empty() && (record->ver() == 3 || record->ver() == 6))
        systemWservis = record->ShortStr(msgoff::sour);
    // Built before the list is published, because from then on it is shared as const.
    list->depo.build(list->wservis);
    {
        MutexLock<Mutex> holdServices(servicesLock_);
        services_ = std::move(list);
    }

    // Only a store in Created moves on. A list that arrives during initialisation or in Ready
    // replaces the services without starting the sequence again; after StartOver the next list
    // does start it.
    TStoreState expected = TStoreState::Created;
    state_.compare_exchange_strong(expected, TStoreState::ServiceList);
    send_event("syst", "slis", "", "", "");
}

// ---- events and log ----

void Ttuz_database_xran::send_event(const std::string& kind, const std::string& code, const std::string& text,
                                    const std::string& source, const std::string& table) {
    // Nothing is reported while the program ends, when the receivers may already be going.
    if (!onEvent_ || prog_terminating.load()) return;
    onEvent_(TStoreEvent{kind, code, text, source, table});
}

void Ttuz_database_xran::table_loaded(const std::string& wservis, const std::string& name) {
    // These two flags are half of what DescriptionsComplete asks for. They are set before the
    // check for a callback, so initialisation goes on even when nobody listens for loaded tables.
    if (wservis == systemWservis && name == kDescTables) descTablesComplete_ = true;
    if (wservis == systemWservis && name == kDescIndexes) descIndexesComplete_ = true;
    if (!onTableLoaded_ || prog_terminating.load()) return;
    // The trading system that the table completes may pump and let this store be freed: the
    // callback runs from a copy.
    const TTableLoadedCallback loaded = onTableLoaded_;
    loaded(wservis, name);
}

void Ttuz_database_xran::log(const std::string& text, const std::string& category) const {
    Log("Ttuz_database_xran." + text, category);
}

void Ttuz_database_xran::state_text() {
    // The state enumerations have printable characters as values, so the log shows them as letters
    // or digits, such as '3' for a table in Loading.
    Log("Ttuz_database_xran: status=" + std::string(1, static_cast<char>(get_state())), {});
    Log("server_name=" + serverName + " catalog_name=" + masterDir + " user_number=" + std::to_string(userNumber), {});
    Log("catalog_dat =" + workDir, {});
    T_CS_Guard hold(lock);
    for (const std::shared_ptr<Td_table_description>& t : tables_) {
        if (!t) continue;
        Log(std::string(1, static_cast<char>(t->state.load())) + " : " + TableText(t->wservis, t->name) +
                " repl=" + t->tip_rep + " " + std::to_string(t->t1) + " " + std::to_string(t->t2) + " " +
                std::to_string(t->t3) + " " + std::to_string(t->t4) + " vt=" + std::to_string(t->vt1) + " " +
                std::to_string(t->vt2) + " vdat=" + DateTimeToText(true, t->vdat) + " NEW: tip_work=" + t->tip_work +
                " " + t->vdat_field + " temp=" + (t->Loading() ? "1" : "0") + " s_read=" + std::to_string(t->Readers()),
            {});
    }
}

// ---- folders and saved tables ----

void Ttuz_database_xran::set_catalog(const std::string& server, const std::string& userName) {
    // Only works out the stem of the user's folder names, such as "DATA/u"; folders are made and
    // claimed later. A name that cannot be used leaves the stem empty, and set_master_dir then
    // finds no folder, so that save_tables writes nothing.
    serverName = server;
    std::string folder;
    if (SafeFolderName(userName, folder)) {
        userStem = "DATA/" + folder;
    } else {
        userStem.clear();
        log("set_catalog: имя пользователя не годится для имени каталога: \"" + userName + "\"", "error");
    }
}

// Claims the user's folder for saved tables. For the stem "DATA/u" it tries DATA/u.DDD, then
// DATA/u__1.DDD and so on to DATA/u__19.DDD, which lets several copies of the program run for one
// user, each with its own files. It releases both folders first, so the work folder has to be set
// after it.
void Ttuz_database_xran::set_master_dir() {
    release_folders();
    if (!userStem.empty()) {
        std::string programDir;
        GetProgramDir(programDir);
        for (std::size_t n = 0; n < kNumberedFolders && masterDir.empty(); ++n) {
            const std::string candidate = programDir + userStem + (n == 0 ? "" : "__" + std::to_string(n)) + ".DDD";
            switch (masterLock_.Take(candidate, candidate)) {
                case TFolderLock::Claim::Claimed: masterDir = candidate; break;
                case TFolderLock::Claim::Held: log("Каталог " + candidate + " захвачен", "table"); break;
                // The break leaves only the switch; raising n to the limit is what ends the loop.
                // A folder that cannot be made will not be helped by another number.
                case TFolderLock::Claim::NotMade: n = kNumberedFolders; break;
            }
        }
    }
    if (masterDir.empty())
        Log(kNoFolder, "error");
    else
        log("d_server: мастер директория " + masterDir);
}

void Ttuz_database_xran::set_work_dir(const std::string& setting, std::string& folder) {
    folder.clear();
    workLock_.Release();
    workDir.clear();
    workShared = false;
    std::string base = TrimEx(setting);
    if (base.empty()) {
        GetProgramDir(base);
        base += "DATA/DATA.DAT/";
    }
    // The default above guarantees that the text is not empty here, which back() needs.
    const bool numbered = base.back() == '*';
    if (numbered) base.pop_back();
    base = DirWithSlash(base);

    // One candidate for a fixed folder, twenty for a numbered one. A numbered setting without a
    // user stem gives none, and the loop is then passed over to the line about the missing folder.
    std::vector<std::string> candidates;
    if (!numbered)
        candidates.push_back(base);
    else if (!userStem.empty())
        for (std::size_t n = 0; n < kNumberedFolders; ++n)
            candidates.push_back(base + userStem + (n == 0 ? "" : "__" + std::to_string(n)) + ".DAT/");
    for (const std::string& candidate : candidates) {
        const std::string shown = StripTrailingSlash(candidate);
        const TFolderLock::Claim claim = workLock_.Take(candidate, shown);
        // Take has logged the reason already, and workDir and folder are still empty, which tells
        // the caller that there is no folder.
        if (claim == TFolderLock::Claim::NotMade) return;
        if (claim == TFolderLock::Claim::Claimed) {
            workDir = candidate;
            break;
        }
        // The difference between the two forms shows here: a numbered folder that is held is
        // passed over for the next, while a fixed one is used all the same, without a lock of its
        // own.
        if (!numbered) {
            // Another copy works in this folder: its local tables are shared with it.
            workShared = true;
            log("Работаем в разделяемом режиме с локальными базами ", "table");
            workDir = candidate;
            break;
        }
        log("Каталог " + shown + " захвачен", "table");
    }
    if (workDir.empty()) {
        Log(kNoFolder, "error");
        return;
    }
    log("d_server: БД директория " + workDir);
    folder = workDir;
}

// With masterDir empty save_tables does nothing, so whoever wants the rows kept has to save before
// calling this, as xran_free and clear_descriptions do.
void Ttuz_database_xran::release_folders() {
    masterDir.clear();
    masterLock_.Release();
    workDir.clear();
    workLock_.Release();
    workShared = false;
}

void Ttuz_database_xran::save_tables() {
    // A store that is not Ready may hold tables only half loaded; saving them would replace good
    // files with incomplete ones.
    if (get_state() != TStoreState::Ready || masterDir.empty()) return;
    Log("Начинаем выгрузку таблиц в каталог " + masterDir, {});
    for (const std::shared_ptr<Td_table_description>& t : Tables()) {
        // A file is written for a table that somebody has used, that is complete, that lives in
        // memory and whose description wants it saved. The tables come from a copy of the slots,
        // so the store lock is not held during the slow writing, only one table's lock at a time.
        if (!t || !t->in_work || t->state.load() != TTableState::Active || t->tip_xran != 1 || !t->id_save) continue;
        T_CS_Guard hold(t->tableLock);
        if (!t->memoryTable || !t->memoryTable->Active()) continue;
        const std::string file = masterDir + "/" + local_table_file_name(*t);
        try {
            // The old records are dropped from the live table and not just from the file, so the
            // memory table shrinks here too. An exception from this or from the writing is logged,
            // and the next table still gets its turn.
            t->delete_old_records();
            // Written whole to a temporary file and renamed over the old one: a save cut short
            // leaves the file before it.
            t->memoryTable->SaveToFile(file, TDataPacketFormat::dfBinary);
            Log("сохранена таблица " + file, "table_war");
        } catch (const std::exception& e) {
            Log("ошибка сохранения таблицы " + file, "error");
            Log(e.what(), "error");
        }
    }
}

// Chooses the loader by tip_xran: 1 is a memory table, 2 and 3 are local tables in the work
// folder. There are three outcomes: an error text; loaded; or neither, which means there was
// nothing saved. requestIfMissing reaches only the loader of memory tables.
void Ttuz_database_xran::load_table(Td_table_description* t, bool lockTable, std::string& error, bool& loaded,
                                    bool requestIfMissing) {
    error.clear();
    loaded = false;
    if (!t) {
        error = "t=NIL";
        return;
    }
    switch (t->tip_xran) {
        case 1: load_data_from_client(*this, t, lockTable, error, loaded, requestIfMissing); return;
        case 2:
        case 3: load_data_from_client(workDir, t, lockTable, error, loaded); return;
        default: error = "не поддерживаемый тип хранения (" + std::to_string(t->tip_xran) + ")";
    }
}

// Takes the store back to its start without destroying it. The order matters: the worker is held,
// the rows are saved while the tables and the folder are still there, the tables are taken out
// under the lock and freed outside it, and the folders go last because closing a local table
// writes its file.
void Ttuz_database_xran::clear_descriptions(bool keepFolders) {
    const TWorkerHold holdWorker(*this);
    save_tables();
    std::vector<std::shared_ptr<Td_table_description>> gone;
    {
        T_CS_Guard hold(lock);
        gone.swap(tables_);
        // The index holds positions in the array just emptied, so the two must be cleared under
        // one lock.
        index_.clear();
        MutexLock<Mutex> holdServices(servicesLock_);
        services_.reset();
    }
    // A reader that waits for a reload of a table that goes now waits no longer.
    for (const std::shared_ptr<Td_table_description>& t : gone)
        if (t) t->EndReload();
    gone.clear();
    if (!keepFolders) release_folders();
    // Whatever state the store was in, the next service list starts the initialisation over
    // rather than waiting on flags of description tables that are gone.
    StartOver();
}

// ---- the process's store ----

Ttuz_database_xran* tuz_database_xran() { return gStorePtr.load(); }

// The callbacks are set before the pointer is published, so whoever finds the store finds it able
// to report. An existing store is saved and freed first, and flags left by its requests are
// cleared, or the new store's first wait could end at once.
void xran_create(TStoreEventCallback onEvent, TTableLoadedCallback onTableLoaded) {
    if (gStore) xran_free();
    auto store = std::make_unique<Ttuz_database_xran>();
    store->set_callbacks(std::move(onEvent), std::move(onTableLoaded));
    requests_abort.store(false);
    zapros_busy.store(false);
    gStore = std::move(store);
    gStorePtr.store(gStore.get());
}

void xran_clear(bool keepFolders) {
    if (Ttuz_database_xran* store = tuz_database_xran()) store->clear_descriptions(keepFolders);
}

void xran_free() {
    if (!gStore) return;
    // Saved while masterDir is still known, as release_folders clears it. The public pointer is
    // set to null before the store is destroyed, so code that runs during the destruction and asks
    // for the store gets none instead of one half gone.
    gStore->save_tables();
    gStore->release_folders();
    Log("tuz_database_xran.FREE", {});
    gStorePtr.store(nullptr);
    gStore.reset();
}

// The part after a slash is a fallback: "g/s1" starts with the server "s1", and a match of the
// whole name in the service list replaces it. Without a list or a match the fallback stays,
// although an error is logged, so callers test the server for being empty and not the log.
void servis_get_server_from_wservis(std::string_view wservis, std::string& server) {
    server.clear();
    if (const std::size_t slash = wservis.find('/'); slash != std::string_view::npos)
        server = std::string(wservis.substr(slash + 1));
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<const TServiceList> list = store ? store->Services() : nullptr;
    if (!list || list->wservis.empty()) {
        Log("servis_get_server_from_wservis: wservis_desc=NIL", "error");
        return;
    }
    for (const Td_wservis_desc& g : list->wservis)
        if (g.wservis == wservis) {
            server = g.tip;
            return;
        }
    Log("servis_get_server_from_wservis: не найден сервер для сервиса " + std::string(wservis), "error");
}

// The checks form a chain in which the first error found is kept and the later ones are passed
// over; the dataset is touched only while no error is set. A refused message leaves the services
// already known in place. The store lock is taken again inside read_service_list, so it has to be
// one that the same thread may enter twice.
void d_server_input_soob(Ttuz_database_xran* store, TMessageRecord* record) {
    if (!record || !store) return;
    T_CS_Guard hold(store->lock);
    std::string soprov;
    std::string error;
    std::unique_ptr<TClientDataSet> dataset = d_cl_obrab_DATASET_from_message(record, soprov, error);
    if (error.empty() && !(record->clas() == "syst" && record->tip() == "slis"))
        error = "неизвестное сообщение: " + record->clas() + "." + record->tip();
    // A list without rows of services would leave the session without its servers.
    if (error.empty() && !dataset) error = "нет данных в сообщении " + tuz_message_header_text(record);
    if (error.empty() && (!dataset->FindField("servis") || !dataset->FindField("wservis")))
        error = "в списке сервисов нет полей servis и wservis: " + tuz_message_header_text(record);
    if (!error.empty()) {
        store->log("d_server_input_soob: " + error, "error");
        return;
    }
    store->read_service_list(record, *dataset);
}

void GetProgramDir(std::string& folder) { folder = ProgramDir(); }

void d_server_set_work_dir(Ttuz_database_xran* store, std::string& folder) {
    folder.clear();
    if (!store) return;
    const T_system_control* settings = SystemControl();
    // Without settings the empty path leads set_work_dir to its default folder.
    store->set_work_dir(settings ? settings->path_database : std::string(), folder);
}

namespace {

// "tabl"/"get1" of the table to the server of its service group, or to the user's application
// server for a table replicated otherwise than "r0", "s0" or "b0".
bool SendTableRequest(Ttuz_database_xran& store, Td_table_description& t, bool changes) {
    std::string server;
    servis_get_server_from_wservis(t.wservis, server);
    // The group must have a server even when the request is about to go to the user's application
    // server: a group that is not in the service list gets no request.
    if (server.empty()) {
        store.log("Не получено имя сервера из wservis" + t.wservis, "error");
        return false;
    }
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_get1();
        layout->Append();
        layout->FieldByName("table").SetAsString(t.name);
        layout->FieldByName("wservis").SetAsString(t.wservis);
        // The date decides what the server is asked for: 0 for the whole table, otherwise the
        // changes since the latest date the local rows have. A table whose vdat is still 0 is
        // therefore asked for whole in both cases.
        layout->FieldByName("vdat").SetAsDateTime(changes ? t.vdat.load() : 0);
        layout->Post();
        if (t.tip_rep != "r0" && t.tip_rep != "s0" && t.tip_rep != "b0") {
            Tclient_full_description* session = ClientSession();
            server = session && session->user() ? session->user()->app_server : std::string();
        }
        return cl_send_create_message_from_ClientDataSet3(layout.get(), "tabl", "get1", t.wservis, server);
    } catch (const std::exception& e) {
        store.log("get_table_from_server_BDE: не создан запрос " + TableText(t.wservis, t.name) + ": " + e.what(),
                  "error");
        return false;
    }
}

}  // namespace

// Asks for a table, whole or changes only, through the installed requester or the store's own
// message. A procedure, tip_table 1, is refused: its rows belong to a single request and come
// through d_server_zapros_get. True means that the request went out, not that data has come.
bool get_table_from_server_BDE(Ttuz_database_xran* store, Td_table_description* t, bool changes, bool reserved) {
    (void)reserved;
    if (!store || !t) return false;
    if (t->tip_table == 1) {
        store->log("get_table_from_server_BDE: tip_table=1 некорректное обращение" + t->wservis + "." + t->name,
                   "error");
        return false;
    }
    // Restarted even when nothing goes out: a group without server is tried again a period later.
    t->vt1 = 0;
    // A request for changes restarts the first counter only; the whole table also brings the
    // changes, so it restarts both.
    if (!changes) t->vt2 = 0;
    // Copied under the lock and called outside it, so a requester may take its time or even
    // install another without blocking.
    TTableRequester requester;
    {
        std::lock_guard<std::mutex> hold(gRequesterLock);
        requester = gRequester;
    }
    if (!(requester ? requester(*store, *t, changes) : SendTableRequest(*store, *t, changes))) return false;
    // Noted only after a successful sending, so that a request that never went out does not look
    // as though an answer were due.
    t->note_request(!changes);
    Log("запрос к серверу: " + TableText(t->wservis, t->name), "table");
    return true;
}

void set_table_requester(TTableRequester requester) {
    std::lock_guard<std::mutex> hold(gRequesterLock);
    gRequester = std::move(requester);
}
// ---- indexes and change date from the descriptions ----

bool parse_index_expression(std::string_view expression, std::string& fields, std::string& descFields) {
    // Turns the list of a description into the two lists an index needs. "servis, vdat DESC,,kod"
    // gives fields "servis;vdat;kod" and descFields "vdat": commas and semicolons mean the same
    // and empty pieces are passed over. The direction must be exactly DESC after one space; other
    // text there is ignored. False when no field is left.
    fields.clear();
    descFields.clear();
    std::string text(expression);
    std::replace(text.begin(), text.end(), ',', ';');
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = TrimEx(std::string_view(text).substr(start, end - start));
        // Moved on before the test for an empty piece, as its continue would otherwise repeat the
        // same piece for ever. At the end of the text start becomes size + 1, which ends the loop.
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t blank = piece.find(' ');
        const std::string field = piece.substr(0, blank);
        if (!fields.empty()) fields += ';';
        fields += field;
        if (blank != std::string::npos && piece.compare(blank + 1, std::string::npos, "DESC") == 0) {
            if (!descFields.empty()) descFields += ';';
            descFields += field;
        }
    }
    return !fields.empty();
}

// Reads what the description tables say about a table into a plan and leaves the table itself
// unchanged; apply_table_description does the changing. It moves the cursors of both description
// tables. False, with a line, when there is no description, and the table then stays as it is.
bool Ttuz_database_xran::describe_table(const Td_table_description& t, TTableDescriptionPlan& plan) {
    plan = TTableDescriptionPlan{};
    try {
        const std::shared_ptr<Td_table_description> dt = find_system_table('t');
        const std::shared_ptr<Td_table_description> di = find_system_table('i');
        if (!dt || !di) {
            Log("не найдено описание таблиц или индексов ", "error");
            return false;
        }
        TClientDataSet* tables = dt->get_dataset();
        TClientDataSet* indexes = di->get_dataset();
        // Compared by address: these are the description tables themselves, which need a way to
        // start before they have described anything.
        const bool isTables = &t == dt.get();
        const bool isIndexes = &t == di.get();
        // Normally both datasets must be there. While the first of the two is loading at start-up
        // the index table has no dataset yet; that is allowed for the description tables, because
        // their indexes are built in and the missing dataset is not read.
        if (!(tables && indexes) && !(!indexes && (isTables || isIndexes))) {
            Log("не открыты таблицы или индексы ", "error");
            return false;
        }
        Log("начинаем реинициализацию таблицы " + t.name, "table_war");

        // A description table without rows cannot be searched for itself and gets the defaults.
        // Once it has rows it is treated like the others and must have a row of its own.
        if (!isTables || !DataSetIsEmpty(tables)) {
            if (!tables || !tables->Locate("servis;ntable", {Variant(t.servis), Variant(t.name)})) {
                Log("не найдено описание таблицы " + t.servis + "/" + t.name, "table");
                return false;
            }
            CopyParameters(tables, plan);
        } else {
            DescTablesDefaults(plan);
        }
        plan.indexes = isTables || isIndexes ? BuiltInIndexes(t.name) : DescribedIndexes(indexes, t);
        return true;
    } catch (const std::exception& e) {
        Log("rebuild_table_indexes: " + t.wservis + "/" + t.name + ": " + e.what(), "error");
        return false;
    }
}

bool apply_table_description(Td_table_description& t, const TTableDescriptionPlan& plan) {
    try {
        ApplyParameters(plan, t);
        TClientDataSet* ds = t.get_dataset();
        if (!ds) {
            Log("rebuild_table_indexes: нет набора данных для типа хранения " + std::to_string(t.tip_xran) + " : " +
                    t.wservis + "/" + t.name,
                "error");
            return false;
        }
        // No index is current while they are rebuilt, so BuildIndexes can delete whichever it has
        // to; ApplyIndexRoles chooses the order again at the end.
        ds->SetIndexName("");
        BuildIndexes(*ds, t, plan.indexes);
        ApplyIndexRoles(*ds, t, plan.indexes);
    } catch (const std::exception& e) {
        Log("rebuild_table_indexes: " + t.wservis + "/" + t.name + ": " + e.what(), "error");
        return false;
    }
    // A memory table is finished here. A local table is closed, which saves it, and opened again;
    // a failure of that is logged but does not change the result, since the parameters and indexes
    // are already applied.
    if (t.tip_xran != 2 && t.tip_xran != 3) return true;
    try {
        // Reopened, the local table follows the indexes of its shared rows.
        if (t.localTable->Active()) t.localTable->CloseSave();
        t.Open();
    } catch (const std::exception&) {
        Log("re_init_one_table_description: таблица " + t.name + " ошибка повторного открытия ", "error");
    }
    return true;
}

bool Ttuz_database_xran::rebuild_table_indexes(Td_table_description& t) {
    TTableDescriptionPlan plan;
    // The && keeps a table without a usable description from being changed by an empty plan.
    return describe_table(t, plan) && apply_table_description(t, plan);
}

// Does nothing while the store has no slots or the table no dataset. Callers that already hold the
// store lock, such as re_init_all_tables, pass false. The outcome is not returned; the rebuilding
// logs its own failures.
void re_init_one_table_description(Ttuz_database_xran& store, Td_table_description& t, bool lockStore) {
    if (store.TableSlots() == 0 || !t.has_dataset()) return;
    TLockWhenAsked hold(store.lock, lockStore);
    store.rebuild_table_indexes(t);
}

void Ttuz_database_xran::re_init_all_tables() {
    T_CS_Guard hold(lock);
    // A copy: the pass runs the tables' own code, which must not see the array change under it.
    const std::vector<std::shared_ptr<Td_table_description>> tables = tables_;
    for (const std::shared_ptr<Td_table_description>& t : tables) {
        if (!t) continue;
        re_init_one_table_description(*this, *t, false);
        // The server's tables may have changed with their descriptions: the next data of each
        // table is compared with its structure again.
        t->structure_checked = false;
    }
    Log("реинициализация системы хранения завершена", "table");
}

// Works out the latest change date of the local rows, from which the next request for changes
// starts. A table whose description names no date field counts as a success and keeps its vdat.
// Callers that hold the table's lock pass false for lockTable.
bool Ttuz_database_xran::compute_vdat(Td_table_description* t, bool lockTable, std::string& error) {
    error.clear();
    if (!t) {
        error = "t=NIL";
        return false;
    }
    TLockWhenAsked hold(t->tableLock, lockTable);
    TClientDataSet* ds = t->get_dataset();
    if (!ds) {
        error = "таблица не загружена";
    } else if (t->vdat_field.empty()) {
        return true;
    } else {
        try {
            if (TField* field = ds->FindField(t->vdat_field)) {
                // Set to 0 before the rows are read: if the reading throws, the table is left
                // without a date, and the next request asks for everything rather than starting
                // from an outdated point.
                t->vdat = 0;
                t->vdat = LatestChangeDate(*ds, *field, t->vdatIndex, t->vdatShape);
            } else {
                error = "не найдено поле vdat в таблице";
            }
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        error = t->wservis + "." + t->name + ": " + error;
        return false;
    }
    // Asked first: the call comes with every saved table and every changes request, and the
    // date's text costs more than finding it when the line goes nowhere.
    static const char kTableKind = LogCategoryCode("table");
    if (LogKindWanted(kTableKind, 1, 1))
        Log("таблица " + t->name + " дата изменения " + DateTimeToText(true, t->vdat), "table");
    return true;
}

// ---- requests ----

namespace {

constexpr std::int32_t kLastZaprosNumber = 2000000000;  // the counter goes past it once, then restarts
constexpr std::int32_t kDefaultTimeoutSeconds = 600;
constexpr std::int32_t kDefaultPauseMs = 200;
constexpr std::int32_t kLongestPauseMs = 1000;
constexpr TDateTime kWaitWindowAfter = 5.0 / 86400.0;  // a waited request shows its window after 5 s
constexpr TDateTime kAnsweredKept = 5.0 / 1440.0;      // answered requests go after 5 minutes
constexpr TDateTime kSentKept = 1.0 / 24.0;            // unanswered ones after an hour

std::mutex gPauseLookupLock;  // the lookup, against its replacement while a request reads it
TRequestPauseLookup gPauseLookup;

std::string ZaprosPlace(const Td_zapros_description& z) { return z.wservis + "/" + z.tableName; }

// The states in which an answer may still come. Answered, failed and finished requests are no
// longer pending.
bool Pending(TZaprosState s) {
    return s == TZaprosState::Created || s == TZaprosState::Waiting || s == TZaprosState::Sent;
}

// The pause after a request: the trading system's when it lies in 0..1000 ms, else 200 ms.
std::int32_t RequestPauseMs(const std::string& wservis) {
    TRequestPauseLookup lookup;
    {
        std::lock_guard<std::mutex> hold(gPauseLookupLock);
        lookup = gPauseLookup;
    }
    const std::optional<std::int32_t> pause = lookup ? lookup(wservis) : std::nullopt;
    // 0 is a valid pause and is kept; 1500, a negative number and no answer at all give 200.
    return pause && *pause >= 0 && *pause <= kLongestPauseMs ? *pause : kDefaultPauseMs;
}

// The time since sending as minutes and seconds, the wait window's ticker.
std::string ElapsedText(TDateTime since) {
    // The argument is in days: 95 seconds are shown as 1 minute 35. The minutes start again after
    // an hour, so 3700 seconds give 1 minute 40. A clock that was set back would give a negative
    // time, which is shown as 0.
    const std::int64_t seconds = std::max<std::int64_t>(0, std::llround(since * 86400.0));
    char text[64];
    std::snprintf(text, sizeof text, "%lld мин. %02lld сек.", static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// Why a waiting request stopped waiting.
enum class WaitEnd { Answer, Abort, Terminating, LinkDown, Stopped, Limit, StoreGone };

}  // namespace

Td_zapros_description::Td_zapros_description(const std::shared_ptr<Td_table_description>& t, std::string param)
    : description(t), param(std::move(param)) {
    if (t) {
        tableName = t->name;
        wservis = t->wservis;
    }
}

Td_zapros_description::~Td_zapros_description() = default;

void zapros_text(const Td_zapros_description& z, std::string& text) {
    text = "nomer=" + std::to_string(z.nomer) + " status=" + static_cast<char>(z.state) + " " + z.tableName +
           " param=" + z.param;
}

// Registers a request before it is sent, since its number has to go into the message. A slot
// emptied by d_zapros_execute is used again, so the array grows only to the greatest number of
// requests held at once.
std::shared_ptr<Td_zapros_description> Ttuz_database_xran::new_zapros(const std::shared_ptr<Td_table_description>& t,
                                                                      const std::string& param) {
    auto z = std::make_shared<Td_zapros_description>(t, param);
    T_CS_Guard hold(lock);
    auto slot = std::find(zaproses_.begin(), zaproses_.end(), nullptr);
    // insert may move the array; the iterator it returns is the valid one.
    if (slot == zaproses_.end()) slot = zaproses_.insert(zaproses_.end(), nullptr);
    // At 2000000000 the test does not hold yet, and the number given is 2000000001; the next call
    // starts again with 1. The numbers stay positive and far from the limit of 32 bits.
    if (zaprosCounter > kLastZaprosNumber) zaprosCounter = 0;
    z->nomer = ++zaprosCounter;
    *slot = z;
    return z;
}

// The lock is conditional here, which the compiler's thread-safety analysis cannot follow, so it
// is switched off for this function. The returned request is shared and survives a later sweep,
// but its fields still belong to the store lock.
std::shared_ptr<Td_zapros_description> Ttuz_database_xran::find_zapros(std::int32_t nomer,
                                                                       bool lockStore) NO_THREAD_SAFETY_ANALYSIS {
    // Without lockStore the caller holds the store lock.
    TLockWhenAsked hold(lock, lockStore);
    for (const std::shared_ptr<Td_zapros_description>& z : zaproses_)
        if (z && z->nomer == nomer) return z;
    return nullptr;
}

// Collects the answer of a request sent without waiting. An unknown or pending one is left alone
// and may be asked about again. An ended one is marked Done, so the answer can be taken once: a
// second call gives kZaprosFailed until d_zapros_execute removes the request, and kZaprosUnknown
// after that.
int Ttuz_database_xran::take_zapros_result(std::int32_t nomer, std::unique_ptr<TClientDataSet>& answer) {
    answer.reset();
    T_CS_Guard hold(lock);
    const std::shared_ptr<Td_zapros_description> z = find_zapros(nomer, false);
    if (!z) return kZaprosUnknown;
    if (Pending(z->state)) return kZaprosPending;
    const bool answered = z->state == TZaprosState::Answered;
    if (answered) answer = std::move(z->answer);
    z->state = TZaprosState::Done;
    return answered ? kZaprosTaken : kZaprosFailed;
}

std::vector<std::shared_ptr<Td_zapros_description>> Ttuz_database_xran::Zaproses() {
    T_CS_Guard hold(lock);
    return zaproses_;
}

void set_request_pause_lookup(TRequestPauseLookup lookup) {
    std::lock_guard<std::mutex> hold(gPauseLookupLock);
    gPauseLookup = std::move(lookup);
}

// Sends a procedure call and, if asked to, waits for its rows. A negative timeout returns the
// request's number after a short pause, for take_zapros_result; 0 waits 600 seconds; a positive
// one waits that many seconds. Only a result of kZaprosDone comes with an answer. The wait pumps
// messages, so other handlers, even one that frees the store, run inside this call.
std::int32_t d_server_zapros_get(std::int32_t timeout, const std::shared_ptr<Td_table_description>& t,
                                 const std::string& param, std::unique_ptr<TClientDataSet>& answer) {
    answer.reset();
    Ttuz_database_xran* store = tuz_database_xran();
    if (prog_terminating.load() || ApplicationTerminated()) {
        Log("d_server_zapros_get: AppTerminating", "error");
        return kZaprosNotSent;
    }
    if (!store) {
        Log("d_server_zapros_get: не создана система хранения", "error");
        return kZaprosNotSent;
    }
    if (!t) {
        store->log("d_server_zapros_get: t=NIL", "error");
        return kZaprosNotSent;
    }
    if (t->tip_table != 1) {
        store->log("d_server_zapros_get: tip_table<>1, обрабатываем ТОЛЬКО запросы " + t->wservis + "/" + t->name,
                   "error");
        return kZaprosNotSent;
    }
    std::string server;
    servis_get_server_from_wservis(t->wservis, server);
    if (server.empty()) {
        store->log("d_server_zapros_get: Не получено имя сервера из wservis " + t->wservis, "error");
        return kZaprosNotSent;
    }
    const std::shared_ptr<Td_zapros_description> z = store->new_zapros(t, param);
    bool sent = false;
    try {
        std::unique_ptr<TClientDataSet> layout = soob_struct_get2();
        layout->Append();
        layout->FieldByName("table").SetAsString(t->name);
        layout->FieldByName("wservis").SetAsString(t->wservis);
        layout->FieldByName("param").SetAsString(param);
        layout->FieldByName("nomer").SetAsInteger(z->nomer);
        layout->Post();
        if (t->tip_rep != "r0" && t->tip_rep != "s0" && t->tip_rep != "b0") {
            Tclient_full_description* session = ClientSession();
            server = session && session->user() ? session->user()->app_server : std::string();
        }
        Log("d_server_zapros_get: " + t->name + " --> " + param, "debug");
        sent = cl_send_create_message_from_ClientDataSet3(layout.get(), "tabl", "get2", t->wservis, server);
    } catch (const std::exception& e) {
        Log("d_server_zapros_get: не создан запрос : " + t->wservis + "/" + t->name + " : " + e.what(), "error");
    }
    if (!sent) {
        // Nothing went out: nothing can answer it.
        T_CS_Guard hold(store->lock);
        // Done makes it fit for removal by the next d_zapros_execute, which would otherwise not
        // touch a request still in Created.
        z->state = TZaprosState::Done;
        return kZaprosNotSent;
    }
    Log("отослан запрос #" + std::to_string(z->nomer) + " к серверу: " + t->wservis + "/" + t->name, "table");
    {
        T_CS_Guard hold(store->lock);
        // From this time d_zapros_execute counts the hour a request may stay unanswered and the 5
        // seconds before the wait window.
        z->sentAt = ClockDateTime();
        z->state = TZaprosState::Sent;
    }
    Clock& clock = ProcessClock();
    // The pause pumps as well; it spaces out requests sent one after another while the program
    // stays responsive. The request stays in the store and is later found by the number returned.
    if (timeout < 0) {
        clock.PumpUntil(clock.Now() + std::chrono::milliseconds(RequestPauseMs(t->wservis)), nullptr);
        return z->nomer;
    }

    const bool wasBusy = zapros_busy.exchange(true);
    {
        T_CS_Guard hold(store->lock);
        // While this is set d_zapros_execute neither ages nor removes the request, and it may open
        // a wait window for it.
        z->waited = true;
    }
    // The wait pumps: the store may be freed meanwhile (the request, held here, outlives it).
    const TStoreHandle held(store);
    const Clock::TimePoint deadline =
        clock.Now() + std::chrono::seconds(timeout == 0 ? kDefaultTimeoutSeconds : timeout);
    TDataTCP* link = ClientSession() ? ClientSession()->link() : nullptr;
    Clock::TimePoint nextNote = clock.Now() + std::chrono::seconds(1);
    std::optional<WaitEnd> end;
    // The first reason that holds wins. The store comes first because the later checks use it; the
    // pointer is fetched anew from the handle each time. The time limit comes last, so an answer
    // that is in at the deadline still counts as an answer.
    const auto ended = [&]() -> std::optional<WaitEnd> {
        store = held.get();
        if (!store) return WaitEnd::StoreGone;
        if (requests_abort.load()) return WaitEnd::Abort;
        if (prog_terminating.load() || ApplicationTerminated()) return WaitEnd::Terminating;
        if (!link || !link->is_ready()) return WaitEnd::LinkDown;
        {
            T_CS_Guard hold(store->lock);
            if (!Pending(z->state)) return WaitEnd::Answer;
            if (z->waitWindow && z->waitWindow->Stopped()) return WaitEnd::Stopped;
        }
        if (clock.Now() >= deadline) return WaitEnd::Limit;
        return std::nullopt;
    };
    // The one wait: the dispatch of the answer and the timer step that shows the wait window run
    // inside it.
    clock.PumpUntil(deadline, [&] {
        // Called during the pump; a reason found here ends it. The debug line goes out at most
        // once a second, however often the pump asks.
        end = ended();
        if (!end && clock.Now() >= nextNote) {
            nextNote = clock.Now() + std::chrono::seconds(1);
            Log("d_server_zapros_get: Continue " + ZaprosPlace(*z), "debug");
        }
        return end.has_value();
    });
    // The pump may stop at its deadline without having asked again, so the reasons are checked
    // once more. An answer dispatched at the last moment is then not thrown away as a timeout.
    if (!end) end = ended().value_or(WaitEnd::Limit);

    // Stays the result for a lost link, for the end of the program and for a request the server
    // answered with an error.
    std::int32_t result = kZaprosNotSent;
    switch (*end) {
        case WaitEnd::StoreGone:
            // Logged by the handle; nothing of the store is touched again.
            held.after_wait("d_server_zapros_get: " + ZaprosPlace(*z));
            // There is no store lock to take any more, so this branch returns before the common
            // ending. The request object itself is still held here, which is why its names could
            // go into the line above.
            zapros_busy.store(wasBusy);
            return kZaprosAborted;
        case WaitEnd::Abort:
            Log("d_server_zapros_get: принудительное окончание запроса " + ZaprosPlace(*z), "error");
            result = kZaprosAborted;
            break;
        case WaitEnd::Limit:
            Log("d_server_zapros_get: выход по времени ожидания " + ZaprosPlace(*z), "error");
            result = kZaprosTimedOut;
            break;
        case WaitEnd::Stopped:
            Log("d_server_zapros_get: выход по команде пользователя " + ZaprosPlace(*z), "error");
            result = kZaprosCancelled;
            break;
        case WaitEnd::LinkDown: Log("d_server_zapros_get: нет связи с сервером " + ZaprosPlace(*z), "error"); break;
        case WaitEnd::Terminating:
        case WaitEnd::Answer: break;
    }
    {
        T_CS_Guard hold(store->lock);
        // An end by Answer says only that the request is no longer pending, and it may have
        // failed. The dataset is moved out only when the state says Answered and there is one.
        if (*end == WaitEnd::Answer && z->state == TZaprosState::Answered && z->answer) {
            answer = std::move(z->answer);
            result = kZaprosDone;
        }
        // Whatever ended the wait, the request is now finished and no longer waited for, so the
        // next d_zapros_execute frees it together with its wait window.
        z->state = TZaprosState::Done;
        z->waited = false;
    }
    zapros_busy.store(wasBusy);
    // The pause follows a successful answer only. The store may be freed during this pump too, and
    // nothing of it is used afterwards.
    if (result == kZaprosDone)
        clock.PumpUntil(clock.Now() + std::chrono::milliseconds(RequestPauseMs(t->wservis)), nullptr);
    return result;
}

std::int32_t d_server_zapros_get_by_name(std::int32_t timeout, const std::string& wservis, const std::string& name,
                                         std::unique_ptr<TClientDataSet>& answer, const std::string& param) {
    answer.reset();
    Ttuz_database_xran* store = tuz_database_xran();
    const std::shared_ptr<Td_table_description> t = store ? store->find_table(name, wservis) : nullptr;
    if (!t) {
        Log("d_server_zapros_get_by_name: не найдена процедура " + wservis + "/" + name, "error");
        return kZaprosNotSent;
    }
    return d_server_zapros_get(timeout, t, param, answer);
}

// The periodic pass over the requests. It finishes those that are too old, removes the finished
// ones and shows the wait window of a request a caller has been waiting on for more than 5
// seconds. A caller inside d_server_zapros_get depends on it for that window, as it only asks the
// window whether the user stopped it.
void d_zapros_execute() {
    if (prog_terminating.load()) {
        Log("d_zapros_execute: AppTerminating", "error");
        return;
    }
    Ttuz_database_xran* store = tuz_database_xran();
    if (!store) return;
    const TDateTime now = ClockDateTime();
    // Freed once the store lock is let go: a wait window is a window of the user interface.
    std::vector<std::shared_ptr<Td_zapros_description>> gone;
    {
        T_CS_Guard hold(store->lock);
        for (std::size_t i = 0; i < store->zaproses_.size(); ++i) {
            std::shared_ptr<Td_zapros_description>& z = store->zaproses_[i];
            if (!z) continue;
            std::string text;
            // A request a caller waits for is the caller's to finish, whatever its age.
            if (!z->waited && z->state != TZaprosState::Created && z->sentAt != Td_zapros_description::kNotSent &&
                now - z->sentAt > kSentKept && z->state != TZaprosState::Done) {
                zapros_text(*z, text);
                Log("d_zapros_execute: помечаем к удалению запрос (больше часа) N=" + std::to_string(i) + " " + text,
                    "debug");
                z->state = TZaprosState::Done;
            }
            // Comes after the hour's check, so a request found too old there is removed in this
            // same pass. The slot becomes null and new_zapros can use it again.
            if (z->state == TZaprosState::Done && !z->waited) {
                zapros_text(*z, text);
                Log("d_zapros_execute: удаляем запрос N=" + std::to_string(i) + " " + text, "table_war");
                gone.push_back(std::move(z));
                z = nullptr;
                continue;
            }
            // Both limits count from the sending: a request sent at 10:00 and answered at 10:04 is
            // marked by a pass at 10:06. As this stands after the removal, it goes one pass later,
            // and until then take_zapros_result reports it as failed.
            if (!z->waited && z->state == TZaprosState::Answered && z->answeredAt != 0 &&
                now - z->sentAt > kAnsweredKept) {
                zapros_text(*z, text);
                Log("d_zapros_execute: помечаем к удалению запрос (больше 5 минут) N=" + std::to_string(i) + " " + text,
                    "debug");
                z->state = TZaprosState::Done;
            }
            if (z->state == TZaprosState::Sent && z->waited && now - z->sentAt > kWaitWindowAfter) {
                // A window that could not be opened is tried again on the next pass; one that is
                // open only gets its time brought up to date.
                if (!z->waitWindow) z->waitWindow = OpenWaitWindow(z->wservis + "." + z->tableName + " : ");
                if (z->waitWindow) z->waitWindow->SetTicker(ElapsedText(now - z->sentAt));
            }
        }
    }
    gone.clear();
}

// ---- initialisation ----

namespace {

// When set, it replaces the look at the real link in both checks below, the connected one and the
// stricter working one.
std::atomic<TLinkUpProbe> gLinkProbe{nullptr};

constexpr char kLinkWorking = '4';  // the link's state once its session is authorised

// What desc_tab_table's row says of a table, read under that table's lock and given to the
// described table after it is let go.
struct TTableParameters {
    TTableDescriptionPlan plan;
    std::string prim;
    bool idcl_wait = false;
    bool prava_gen = false;
    bool prava_check = false;
    std::int32_t clear_time = 0;
    bool vdat_clserver = false;
    std::uint8_t tip_table = 0;
    bool zapros_exec = false;
    std::string tip_rep;
    std::int32_t t1 = 0, t2 = 0, t3 = 0, t4 = 0;
    std::int32_t tip_xran = 0;
    char ref_soft = 0;
    char ref_hard = 0;
};

// An empty text gives 0 and not '0'; ResetTables tells the two apart for ref_soft.
char FirstChar(const std::string& text) { return text.empty() ? char(0) : text[0]; }

// Needs the dataset on the table's row and that table's lock held. Everything is copied out, so
// the result can be used after the cursor has moved.
TTableParameters ReadParameters(TClientDataSet* d) {
    TTableParameters p;
    CopyParameters(d, p.plan);
    p.prim = Text(d, "prim");
    p.idcl_wait = FieldAsBoolDef(d, "idcl_wait", false);
    p.prava_gen = FieldAsBoolDef(d, "prava_gen", false);
    p.prava_check = FieldAsBoolDef(d, "prava_check", false);
    p.clear_time = FieldAsIntDef(d, "clear_time", 0);
    p.vdat_clserver = FieldAsBoolDef(d, "vdat_clserver", false);
    p.tip_table = static_cast<std::uint8_t>(FieldAsIntDef(d, "tip_table", 0));
    p.zapros_exec = FieldAsBoolDef(d, "zapros_exec", false);
    p.tip_rep = Text(d, "tip_rep");
    p.t1 = FieldAsIntDef(d, "t1", 0);
    p.t2 = FieldAsIntDef(d, "t2", 0);
    p.t3 = FieldAsIntDef(d, "t3", 0);
    p.t4 = FieldAsIntDef(d, "t4", 0);
    p.tip_xran = FieldAsIntDef(d, "tip_xran", 0);
    p.ref_soft = FirstChar(Text(d, "ref_soft"));
    p.ref_hard = FirstChar(Text(d, "ref_hard"));
    return p;
}

void GiveParameters(const TTableParameters& p, Td_table_description& t) {
    // Replaces the table's values outright, the storage kind tip_xran included, so it has to run
    // before open_tables chooses a loader by it.
    ApplyParameters(p.plan, t);
    t.prim = p.prim;
    t.idcl_wait = p.idcl_wait;
    t.prava_gen = p.prava_gen;
    t.prava_check = p.prava_check;
    t.clear_time = p.clear_time;
    t.vdat_clserver = p.vdat_clserver;
    t.tip_table = p.tip_table;
    t.zapros_exec = p.zapros_exec;
    t.tip_rep = p.tip_rep;
    t.t1 = p.t1;
    t.t2 = p.t2;
    t.t3 = p.t3;
    t.t4 = p.t4;
    t.tip_xran = p.tip_xran;
    t.ref_soft = p.ref_soft;
    t.ref_hard = p.ref_hard;
}

enum class Saved {
    Loaded,      // its rows, indexes and vdat: state '3'
    Missing,     // nothing saved: the loader has asked the server for the whole table
    ReadFailed,  // error says why
    VdatFailed,  // error says why
};

// A table's saved data, then its indexes and its vdat.
Saved LoadSaved(Ttuz_database_xran& store, Td_table_description& t, std::string& error) {
    bool loaded = false;
    store.load_table(&t, true, error, loaded, true);
    if (!error.empty()) return Saved::ReadFailed;
    if (!loaded) return Saved::Missing;
    re_init_one_table_description(store, t, true);
    if (!store.compute_vdat(&t, true, error)) return Saved::VdatFailed;
    t.state = TTableState::Loading;
    return Saved::Loaded;
}

}  // namespace

bool store_link_connected() {
    const TLinkUpProbe probe = gLinkProbe.load();
    return probe ? probe() : cl_is_connected();
}

// Asks for more than store_link_connected: the link must be ready and its session authorised,
// since requests for tables are about to be sent.
bool store_link_working() {
    const TLinkUpProbe probe = gLinkProbe.load();
    if (probe) return probe();
    Tclient_full_description* session = ClientSession();
    TDataTCP* link = session ? session->link() : nullptr;
    return link && link->is_ready() && link->get_state() == kLinkWorking;
}

void set_store_link_probe(TLinkUpProbe probe) { gLinkProbe.store(probe); }

// Gets the two description tables going. If the store still has tables, as after a reset, only
// their changes are asked for. Otherwise the two are created and loaded from saved files. A
// failure is thrown, and timer_chag turns it into the Aborted state.
void init_chag1(Ttuz_database_xran& store) {
    std::vector<std::shared_ptr<Td_table_description>> ask;
    bool described = false;
    // Freed slots are null and do not count, so an array of nothing but empty slots is treated as
    // a new store.
    for (const std::shared_ptr<Td_table_description>& t : store.Tables()) described = described || t;
    if (described) {
        const std::shared_ptr<Td_table_description> tables = store.find_system_table('t');
        if (!tables) throw std::runtime_error("Ttuz_database_xran.init_chag1: не найдено описание таблиц");
        const std::shared_ptr<Td_table_description> indexes = store.find_system_table('i');
        if (!indexes) throw std::runtime_error("Ttuz_database_xran.init_chag1: не найдено описание индексов");
        ask = {tables, indexes};
    } else {
        // Both described before either is loaded: each one's indexes are read from the other.
        std::vector<std::shared_ptr<Td_table_description>> system;
        for (const char* name : {kDescTables, kDescIndexes}) {
            auto t = std::make_shared<Td_table_description>(name, "SYS_TABL", store.systemWservis);
            // Set by hand because no description row exists yet. "r0" sends the request to the
            // group's own server instead of the user's application server, and tip_xran 1 makes it
            // a memory table, the kind init_chag2 reads.
            t->tip_rep = "r0";
            t->tip_xran = 1;
            t->id_system = true;
            store.AddTable(t);
            system.push_back(std::move(t));
        }
        for (const std::shared_ptr<Td_table_description>& t : system) {
            std::string error;
            const Saved saved = LoadSaved(store, *t, error);
            if (saved == Saved::ReadFailed || saved == Saved::VdatFailed) throw std::runtime_error(error);
            // A table with nothing saved is left out: the loader has already asked for it whole,
            // and asking for changes as well would be a second request.
            if (saved == Saved::Loaded) ask.push_back(t);
        }
    }
    for (const std::shared_ptr<Td_table_description>& t : ask) get_table_from_server_BDE(&store, t.get(), true, false);
}

// Frees the tables that init_chag2 has not marked, and tells how many. No table is exempt: the
// description tables too stay only if a listed row and a "replic" service name them.
std::size_t Ttuz_database_xran::FreeUndescribed() {
    std::vector<std::shared_ptr<Td_table_description>> gone;
    {
        T_CS_Guard hold(lock);
        for (std::size_t i = 0; i < tables_.size(); ++i)
            if (tables_[i] && !tables_[i]->described) gone.push_back(ForgetSlot(i));
    }
    // A reader that waits for a reload of a table that goes now waits no longer.
    for (const std::shared_ptr<Td_table_description>& t : gone) t->EndReload();
    return gone.size();
}

// Makes the set of tables match the descriptions: it clears the marks, adds a table for each
// described pair of table and service group, frees those left unmarked and gives the rest their
// parameters. Tables that stay keep their rows and state, so a new start after a lost link does
// not load everything again. The desc pointer keeps the description table's rows valid even if the
// freeing drops it from the store.
void init_chag2(Ttuz_database_xran& store) {
    Log("init_chag2: начат второй шаг инициализации", "table_war");
    const std::shared_ptr<Td_table_description> desc = store.find_system_table('t');
    if (!desc) {
        Log("init_chag2: не найдено описание таблиц или индексов", "error");
        return;
    }
    TClientDataSet* rows = desc->memoryTable.get();
    if (!rows) {
        Log("init_chag2: не открыты таблицы", "error");
        return;
    }
    for (const std::shared_ptr<Td_table_description>& t : store.Tables())
        if (t) t->described = false;

    // (servis, ntable) of every row, read under the table's lock and used after it is let go:
    // the store's lock comes before a table's.
    std::vector<std::pair<std::string, std::string>> listed;
    {
        T_CS_Guard hold(desc->tableLock);
        for (rows->First(); !rows->Eof(); rows->Next()) listed.emplace_back(Text(rows, "servis"), Text(rows, "ntable"));
    }
    const std::shared_ptr<const TServiceList> services = store.Services();
    if (!services->servis.empty()) {
        std::size_t added = 0;
        // A description names a service, and the service may run in several groups. With servis
        // "S" in groups "W1" and "W2" one row gives two tables, each with its own rows and
        // requests. Only services whose tip is "replic" have tables here.
        for (const auto& [servis, ntable] : listed)
            for (const Td_servis_desc& s : services->servis) {
                if (s.tip != "replic" || s.servis != servis) continue;
                if (const std::shared_ptr<Td_table_description> t = store.find_table(ntable, s.wservis)) {
                    t->described = true;
                    continue;
                }
                auto t = std::make_shared<Td_table_description>(ntable, s.servis, s.wservis);
                t->described = true;
                store.AddTable(std::move(t));
                ++added;
            }
        store.log("считано " + std::to_string(added) + ", всего " + std::to_string(store.TableSlots()) + " таблиц");
    }
    if (const std::size_t freed = store.FreeUndescribed())
        Log("init_chag2: удалено " + std::to_string(freed) + " таблиц", "table");

    for (const std::shared_ptr<Td_table_description>& t : store.Tables()) {
        if (!t) continue;
        // The row is read into a copy under the description table's lock and given to the table
        // after it is let go, so the two tables' locks are not nested; they may even be the same
        // table. Without a row the table stays in the store with the values it had.
        std::optional<TTableParameters> parameters;
        {
            T_CS_Guard hold(desc->tableLock);
            if (rows->Locate("servis;ntable", {Variant(t->servis), Variant(t->name)}))
                parameters = ReadParameters(rows);
        }
        if (!parameters)
            Log("init_chag2: не найдено описание таблицы " + t->servis + "/" + t->name, "error");
        else
            GiveParameters(*parameters, *t);
    }
}

// Loads what is saved and asks the server for the rest. The broker and trader come first, for all
// tables, so they are in place before any data is read. An error with one table is logged and
// passed over, and the store moves to TablesAsked in any case; finish_init decides later whether
// enough has arrived.
void Ttuz_database_xran::open_tables() {
    const std::vector<std::shared_ptr<Td_table_description>> tables = Tables();
    if (tradingSystems.get_torg)
        for (const std::shared_ptr<Td_table_description>& t : tables) {
            std::string brocer;
            std::int32_t trader = 0;
            if (t && tradingSystems.get_torg(t->wservis, brocer, trader)) {
                t->brocer = brocer;
                t->trader = trader;
            }
        }
    for (const std::shared_ptr<Td_table_description>& t : tables) {
        if (!t || t->tip_table == 1) continue;
        const TTableState state = t->state.load();
        // A table that has its rows already, as after a soft reset, is not in these states and so
        // is not read from its file again.
        if (t->id_load && (state == TTableState::Described || state == TTableState::Asked)) {
            std::string error;
            switch (LoadSaved(*this, *t, error)) {
                case Saved::Loaded: break;
                // The loader has already asked the server for the whole table, so no request for
                // changes may follow.
                case Saved::Missing: continue;
                case Saved::ReadFailed: Log("ошибка при чтении таблицы: " + error, "error"); continue;
                case Saved::VdatFailed: Log("ошибка при вычислении vdat: " + error, "error"); continue;
            }
        }
        // Loaded now, or left '3' by a reinitialisation: its changes since vdat.
        if (t->state.load() == TTableState::Loading) get_table_from_server_BDE(this, t.get(), true, false);
    }
    // Gives a table without a memory dataset the same mark that table_is_ready sets on first use,
    // as though it had been asked for.
    for (const std::shared_ptr<Td_table_description>& t : tables)
        if (t && t->id_auto && !t->memoryTable) t->in_work = true;
    set_state(TStoreState::TablesAsked);
}

void Ttuz_database_xran::finish_init() {
    // Only tables described with idcl_wait hold the start back; each must be Active and have its
    // dataset. The others may arrive later. timer_chag calls this again on its next passes until
    // it succeeds.
    for (const std::shared_ptr<Td_table_description>& t : Tables())
        if (t && t->idcl_wait && (!t->has_dataset() || t->state.load() != TTableState::Active)) return;
    if (get_state() == TStoreState::Ready) return;
    workTimeWindows =
        tradingSystems.work_time_windows ? tradingSystems.work_time_windows() : std::vector<TWorkTimeWindow>{};
    // Set after the work windows are known and before the event, so a receiver of "end" already
    // finds the store Ready.
    set_state(TStoreState::Ready);
    send_event("tuzproc", "end", "", "", "");
}

// Every part of an answer can raise a "received" flag, but table_loaded raises the "complete"
// ones; both pairs are needed before the rows may be trusted to be whole.
bool Ttuz_database_xran::DescriptionsComplete() {
    return descTablesReceived && descIndexesReceived && descTablesComplete_ && descIndexesComplete_;
}

// One step of the initialisation, called repeatedly. Each call goes as far as it can and returns
// where an answer is still awaited; the state tells the next call where to go on. The worker is
// held throughout. Ready and Aborted do nothing: only StartOver, followed by a new service list,
// sets the sequence going again.
void Ttuz_database_xran::timer_chag() {
    const TWorkerHold holdWorker(*this);
    try {
        switch (get_state()) {
            case TStoreState::Created:
            case TStoreState::Ready:
            case TStoreState::Aborted: return;
            case TStoreState::ServiceList:
                if (!store_link_working()) return;
                Log("Ttuz_database_xran.timer_chag 1", "table_war");
                // The flags are cleared and the state is set before init_chag1 sends anything, so
                // an answer to these requests is not wiped out and flags of an earlier run cannot
                // pass for it.
                descTablesReceived = descIndexesReceived = false;
                descTablesComplete_ = descIndexesComplete_ = false;
                set_state(TStoreState::DescriptionsAsked);
                init_chag1(*this);
                return;
            case TStoreState::DescriptionsAsked:
                // A description table sent in parts is whole only after its last part.
                if (!DescriptionsComplete()) return;
                if (!find_system_table('t') || !find_system_table('i')) {
                    Log("Ttuz_database_xran.timer_chag: не найдено описание таблиц или индексов", "table");
                    return;
                }
                set_state(TStoreState::Descriptions);
                [[fallthrough]];
            case TStoreState::Descriptions:
                send_event("tuzproc", "begin", "", "", "");
                init_chag2(*this);
                if (tradingSystems.create_model) tradingSystems.create_model(*this);
                if (tradingSystems.authorize_all) {
                    // The authorisation waits for the servers, pumping: what it lets in may free
                    // this store, its hooks included, so the hook runs from a copy.
                    const TStoreHandle self(this);
                    const auto authorize = tradingSystems.authorize_all;
                    authorize(*this);
                    // False means that the store is gone: no member may be touched from here on,
                    // not even the state.
                    if (!self.after_wait("Ttuz_database_xran.timer_chag")) return;
                }
                open_tables();
                [[fallthrough]];
            case TStoreState::TablesAsked: finish_init(); return;
        }
    } catch (const std::exception& e) {
        Log(std::string("timer_chag: ") + e.what(), "error");
        Log("инициализация системы хранения прервана", "error");
        // An error in any step stops the initialisation for good instead of repeating it on each
        // call.
        set_state(TStoreState::Aborted);
        // No reload ends in an aborted store: readers must not wait for one.
        for (const std::shared_ptr<Td_table_description>& t : Tables())
            if (t) t->CutReload();
    }
}

void Ttuz_database_xran::StartOver() {
    // Back in Created the store waits for a service list, since only read_service_list moves it
    // on; until then timer_chag returns at once.
    set_state(TStoreState::Created);
    descTablesReceived = descIndexesReceived = false;
    descTablesComplete_ = descIndexesComplete_ = false;
}

// Prepares the tables for a new initialisation, by the letter each has for a soft or hard reset.
// '1' keeps the rows and asks for changes since vdat. '2' asks for the whole table and empties it
// first only on a hard reset. '3' empties it and asks for the whole in both. Another letter leaves
// rows, date and state alone.
void Ttuz_database_xran::ResetTables(bool hard) {
    const TWorkerHold holdWorker(*this);
    // Some letters empty their tables below, so the rows are saved first; a hard reset leaves the
    // files as they are.
    if (!hard) save_tables();
    {
        T_CS_Guard hold(lock);
        for (const std::shared_ptr<Td_table_description>& t : tables_) {
            if (!t) continue;
            T_CS_Guard holdTable(t->tableLock);
            if (!hard && t->ref_soft == 0) t->ref_soft = '0';
            const char mode = hard ? t->ref_hard : t->ref_soft;
            const bool emptied = mode == '3' || (hard && mode == '2');
            const bool reloaded = mode == '1' || mode == '2' || mode == '3';
            // The published copy keeps the rows of a table in use until its reload ends, and then
            // gets what the reload changed (ApplyPart); the reload's parts publish nothing meanwhile.
            // A comparison already begun by a reload this cuts stays: the copy still has its rows.
            if (reloaded && !t->publishReload && t->state.load() == TTableState::Active && t->has_dataset())
                t->publishReload = PublishReloadBegin(t->name, *t->get_dataset());
            try {
                // Comes after the start of the publishing comparison, which gets the dataset while
                // its rows are still there. A failure to empty one table is logged, and it is
                // still set for reloading.
                if (emptied && t->has_dataset()) t->EmptyDataSet();
            } catch (const std::exception& e) {
                Log("Ttuz_database_xran.reset_tables: " + TableText(t->wservis, t->name) + ": " + e.what(), "error");
            }
            // Loading makes open_tables ask for this table; with vdat set to 0 just below, that
            // request covers every row.
            if (reloaded) t->state = TTableState::Loading;
            if (mode == '2' || mode == '3') t->vdat = 0;
            if (hard && (mode == '2' || mode == '3')) t->structure_checked = false;
            // A reload cut by the drop never gets its last part.
            t->CutReload();
        }
    }
    StartOver();
}

void Ttuz_database_xran::reset_tables() { ResetTables(false); }

void Ttuz_database_xran::reset_tables_hard() { ResetTables(true); }

// Waits, pumping, until the store is Ready and the named tables of the group are Active. A
// positive limit is in seconds, 0 waits without a limit, a negative one counts as 1 second. False
// when the program ends, the link is lost, the time runs out, the user stops the wait or the store
// is freed.
bool Ttuz_database_xran::WaitForTables(const std::string& wservis, const std::vector<std::string>& names,
                                       std::int32_t seconds) {
    using std::chrono::milliseconds;
    if (seconds < 0) seconds = 1;
    Clock& clock = ProcessClock();
    const Clock::TimePoint start = clock.Now();
    // One second in the past, so the first pass already writes its debug line.
    Clock::TimePoint lastNote = start - std::chrono::seconds(1);
    std::unique_ptr<TWaitWindow> window;  // freed on every way out
    const TStoreHandle self(this);        // the wait pumps: this store may be freed meanwhile
    // Looks the tables up anew each time, because an initialisation running inside the pump may
    // add or free them. With an empty wservis only the store's state counts and the names are
    // ignored; an empty name is passed over.
    const auto ready = [&] {
        if (get_state() != TStoreState::Ready) return false;
        if (wservis.empty()) return true;
        for (const std::string& name : names) {
            if (name.empty()) continue;
            const std::shared_ptr<Td_table_description> t = find_table(name, wservis);
            if (!t || t->state.load() != TTableState::Active || !t->has_dataset()) return false;
        }
        return true;
    };
    for (;;) {
        if (prog_terminating.load() || !store_link_connected()) return false;
        const auto elapsed = clock.Now() - start;
        // The window appears only when the wait has lasted more than 5 seconds. ElapsedText
        // expects days, so the milliseconds are divided by those of a day: 7000 ms are shown as 0
        // minutes 07 seconds.
        if (elapsed > std::chrono::seconds(5)) {
            if (!window) window = OpenWaitWindow("Ожидание завершения процесса");
            if (window)
                window->SetTicker(ElapsedText(std::chrono::duration_cast<milliseconds>(elapsed).count() / 86400000.0));
        }
        clock.PumpUntil(clock.Now() + milliseconds(8), nullptr);
        // Must stay directly after the pump: ready() reads members, and the store may have been
        // freed while messages were handled.
        if (!self.after_wait("Ttuz_database_xran.WaitForTables")) return false;
        if (ready()) return true;
        // Tested after ready(), so tables that became usable in the last pump still give true
        // although the time is up.
        if (seconds > 0 && clock.Now() - start > std::chrono::seconds(seconds)) return false;
        if (window && window->Stopped()) return false;
        if (clock.Now() - lastNote >= std::chrono::seconds(1)) {
            lastNote = clock.Now();
            std::string text = "Ttuz_database_xran.WaitForTables: ";
            for (const std::string& name : names) text += name + ";";
            Log(text, "debug");
        }
    }
}
