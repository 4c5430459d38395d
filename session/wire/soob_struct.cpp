/*
 * Makes the empty datasets that outgoing messages are filled into. The builders differ only in
 * their tables of name, type and size; Layout turns a table into field definitions and opens the
 * dataset on them. Nothing is shared between calls, so each result belongs wholly to its caller.
 */
#include "session/wire/soob_struct.h"

#include <initializer_list>

#include "platform/dataset/ClientDataSet.h"

namespace {

struct FieldSpec {
    const char* name;
    TFieldType type;
    // Text length for ftString; 0 for types whose width the type itself fixes, and for blobs and
    // memos, which get no bound here.
    int size;
};

// No field of a layout is required.
std::unique_ptr<TClientDataSet> Layout(std::initializer_list<FieldSpec> fields) {
    auto ds = std::make_unique<TClientDataSet>();
    // The definitions must all be in place before CreateDataSet, which builds the fields from
    // them.
    for (const FieldSpec& f : fields) ds->FieldDefs().Add(f.name, f.type, f.size, false);
    ds->SetLogChanges(false);
    ds->CreateDataSet();
    return ds;
}

}  // namespace

// The password is a blob, so the packet writer sends its bytes as they are: no conversion to 1251
// and no trimming of trailing blanks, both of which an ftString goes through.
std::unique_ptr<TClientDataSet> soob_struct_conn() {
    return Layout({{"user", ftString, 60},
                   {"server", ftString, 60},
                   {"password", ftBlob, 0},
                   {"my_server", ftString, 60},
                   {"tip", ftString, 1},
                   {"appserver", ftString, 60},
                   {"thread_n", ftInteger, 0},
                   {"thread_a", ftInteger, 0},
                   {"app_work", ftBoolean, 0},
                   {"version", ftString, 90},
                   {"work", ftString, 10},
                   {"cipher", ftInteger, 0}});
}

std::unique_ptr<TClientDataSet> soob_struct_con5() {
    return Layout({{"au", ftBoolean, 0},
                   {"login", ftString, 60},
                   {"tip", ftString, 1},
                   {"my_server", ftString, 60},
                   {"appserver", ftString, 60},
                   {"thread_n", ftInteger, 0},
                   {"thread_a", ftInteger, 0},
                   {"token", ftBlob, 0},
                   {"trapa", ftBlob, 0}});
}

std::unique_ptr<TClientDataSet> soob_struct_con7() {
    return Layout(
        {{"server", ftString, 60}, {"my_server", ftString, 60}, {"login", ftString, 60}, {"tip", ftString, 1}});
}

std::unique_ptr<TClientDataSet> soob_struct_reco() {
    return Layout({{"thread_n", ftInteger, 0},
                   {"thread_a", ftInteger, 0},
                   {"nomer_input", ftInteger, 0},
                   {"user", ftString, 60},
                   {"server", ftString, 60},
                   {"my_server", ftString, 60},
                   {"tip", ftString, 1},
                   {"dat", ftDateTime, 0}});
}

std::unique_ptr<TClientDataSet> soob_struct_txt1() {
    return Layout({{"text", ftString, 255}, {"server", ftString, 60}, {"name", ftString, 60}});
}

std::unique_ptr<TClientDataSet> soob_struct_get1() {
    return Layout({{"table", ftString, 60}, {"wservis", ftString, 60}, {"vdat", ftDateTime, 0}});
}

// As a memo, param has no declared limit and keeps its trailing blanks, but is still converted to
// 1251.
std::unique_ptr<TClientDataSet> soob_struct_get2() {
    return Layout({{"table", ftString, 60}, {"wservis", ftString, 60}, {"param", ftMemo, 0}, {"nomer", ftInteger, 0}});
}

std::unique_ptr<TClientDataSet> soob_struct_param() { return Layout({{"param", ftString, 255}}); }
