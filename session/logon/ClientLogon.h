#pragma once
// The logon profile: whom to log on and where, given on the command line (name=value
// parameters) or by a profile file beside the program ("CLIENTLOGON.INI", or one of the
// "CLIENTLOGON.*.INI" files that the user chooses), so that the logon needs no questions.
//
// Passwords: a password stored enciphered with the configuration-value cipher (cfg_values.h) is
// taken deciphered; any other text exactly as written, so that plain passwords keep working. The
// profile file is only read, never rewritten; one that other users may read is logged as a
// warning.

#include <memory>
#include <optional>
#include <string>

#include "foundation/mxTypes.h"

class TClientLogon {
public:
    std::string srvhost;
    int srvport = 0;
    bool ssl = false;  // the port was written with an 'S'
    std::string srvname;
    std::string username;
    std::string userpass;
    std::string torgsystem;
    std::string cryptpass;
};

// Picks one of the offered profile files (full paths, sorted by name, each with a middle name);
// none when the user cancels.
class TClientLogonChooser {
public:
    virtual ~TClientLogonChooser() = default;
    virtual std::optional<std::string> Choose(const TStrArray& files) = 0;
};

// The program's chooser (a window); not owned. Without one nothing is chosen. In service mode
// the first file is taken at once, as a question answers there.
void SetClientLogonChooser(TClientLogonChooser* chooser);

// The part of a profile file's name between its first and its last '.' ("Test" of
// "CLIENTLOGON.Test.INI"); empty when there is none.
std::string ClientLogonMiddleName(const std::string& fileName);

// Replaces the process-wide profile with the one the command line or the profile files give,
// or leaves none. User-interface thread.
void ReadClientLogon();
// Frees the process-wide profile, if any.
void FreeClientLogon();
// The process-wide profile; none when nothing made one.
const TClientLogon* ClientLogon();
