#pragma once
// The commodity description: what every window shows of an instrument beside its code. The
// structured share code is cut into its parts (region 1-3, basis 5-7, goods 9-14, plant 16-18,
// packing 20-22, counted in characters; a code under 14 characters is not structured), the parts
// and the instrument's classification codes are named from the reference lists of
// "sys_tab_spis30", and the instrument's row of "tor_tab_share" gives its name, description,
// price range and complex lot. Everything reads the main window's trading system's stored
// tables: every answer is empty while the store, the main window or a table is missing or not
// ready, and every output is cleared first. Nothing is reported to the user. User-interface
// thread only: the look-ups by Locate move the stored tables' shared cursors.

#include <string>
#include <string_view>

#include "session/trading/TShareData.h"
#include "session/trading/TorgChar.h"

class TClientDataSet;

// The description texts of an instrument.
struct TShareDescrTexts {
    std::string cen;    // "min — max / step currency", money shown in the money factor
    std::string unit;   // name of c_unit in CUNT
    std::string descr;  // c_descr, and the complex lot's structure when asked for
    std::string name;
    std::string group;    // name of c_group in CGRP
    std::string section;  // name of c_section in CDEP
    std::string upack;    // packing, in CUPA
    std::string zavod;    // plant, in ZAVZ
    std::string basis;    // in BAZZ
    std::string region;   // in REGZ
};

// The texts and the instrument's class letter (sha_klas; empty when the column is).
struct TShareDescr : TShareDescrTexts {
    TTorgChar klas;
};

// The raw parts of a structured share code.
struct TShareCodeParts {
    std::string region, basis, goods, plant, packing;
};

// A base good of the central data module and the names of its classification.
struct TBaseShareDescr {
    std::string name, descr, section, group, unit;
};

// The instrument of the session and share: a session letter that is a letter or digit and a
// structured code are needed; plant and packing from 22 characters on. The region and basis
// are named whatever their code. withLots appends the complex lot's structure to the
// description when the instrument has one.
void ShareDescr(TTorgChar session, std::string_view share, bool withLots, TShareDescr& descr);
// ShareDescr of the dataset's current row (its "session" and "share"); nothing for a dataset
// without a record or without either field.
void ShareDescrFromDataSet(TClientDataSet* dataset, bool withLots, TShareDescr& descr);
void ShareDescrFromDataSet(TClientDataSet* dataset, bool withLots, TShareDescrTexts& descr);
// The trimmed description (c_descr) of the instrument, as the trading objects show it.
std::string ShareObjDescr(TTorgChar session, std::string_view share);
// The region, basis, plant and packing names of an instrument found in "tor_tab_share", by
// ShareDescr's rules.
void ShareDescrParts(TTorgChar session, std::string_view share, TShareCodeNames& names);
// The names of the code's parts from the code alone, by the single-part look-ups below; plant
// and packing from 24 characters on. True when the code is structured and the reference lists
// are ready. Installed at the program's start as the names source of TShareData.GetCodeParts.
bool ShareCodeNames(std::string_view code, TShareCodeNames& names);
// The raw parts; false, all empty, for a code under 14 characters; plant and packing from 24
// characters on.
bool ShareCodeParts(std::string_view code, TShareCodeParts& parts);

// One part's name as the list holds it (untrimmed); empty when the code is too short for the
// part, the list lacks it or the part is one that names no place: "KVR" and "TRG" for a region,
// "001" and "TRG" for a basis.
std::string SpisRegionName(std::string_view code);
std::string SpisBasisName(std::string_view code);
std::string SpisZavodName(std::string_view code);
std::string SpisUpackName(std::string_view code);
// A bare region code's name in CREG.
std::string SpisCRegName(std::string_view code);

// The base good of the code (exact match) in a private clone of the data module's base goods,
// with its section, group and unit named (exact match); true when the good was found, whatever
// the names gave.
bool BaseShareDescr(std::string_view code, TBaseShareDescr& descr);
