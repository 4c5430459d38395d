#pragma once
// The client layout file: which registered windows were open when the program ended, written
// at shutdown and read after the next connection, once the trader's tables are in, to open them
// again. The file lies in the CONFIG folder, is named after the program ("<program>Layout.dat")
// and holds, in code page 1251 and without line breaks, its own name as a header, then
// "class~instance~" for every visible registered window in registry order, then one 0 byte.
// The windows it reopens belong to other parts of the program and are reached through the main
// window's hooks (MainWindowHooks.h). User-interface thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Tfor_TorgClient_main;

// One window of the file.
struct TClientLayoutEntry {
    std::string ClassName;
    std::string InstanceName;
    bool operator==(const TClientLayoutEntry&) const = default;
};

// The file's name without folder: "ClientLayout.dat" until the main window sets it.
const std::string& ClientLayoutFileName();
// The program file's name without its extension, followed by "Layout.dat".
void SetClientLayoutFileName();
// The CONFIG folder and the file's name.
std::string ClientLayoutPath();

// The file's bytes for the names ("class~instance~" each, as the registry gives them).
std::string ClientLayoutBytes(const std::string& fileName, const std::string& names);
// The windows of the bytes read from a file of that name; none when the bytes do not begin
// with the name. The names end at the first 0 byte (or at the end of a file that lacks it) and
// at the first empty class name; a class without its instance gets an empty one.
std::optional<std::vector<TClientLayoutEntry>> ParseClientLayout(std::string_view bytes, const std::string& fileName);

// The file at path made anew with the names. The bytes go to a temporary file beside it that
// replaces the old file only once complete, so that a crash or a full disk leaves the last
// good layout. A failure is told in a box ("Не удалось создать файл " or "Не удалось записать
// файл " and the name); false then.
bool WriteClientLayout(const std::string& path, const std::string& names);
// At shutdown: the visible registered windows into the program's layout file; failures are
// told and logged, never raised.
void SaveClientLayout();
// After the connection: the file's windows opened again where the trader's rights and the
// trading system allow, the system monitor shown or hidden as it was, the per-share windows
// docked again and the main window brought to the front. A missing file is logged, a file of
// another name refused with "Плохой файл ".
void RestoreClientLayout(Tfor_TorgClient_main& main);
