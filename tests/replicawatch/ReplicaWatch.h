#pragma once
// The replica watcher's ready step: once the terminal's replica is whole it tells, as lines of
// its own, what then arrives in the deals of the day (tor_tab_sdel_all) and in the quotes
// (tor_tab_cotir, tor_tab_cotir_best) of the profile's trading system, until its standard input
// ends or the program's close has run (a signal asks for it). The tables are watched as a
// window's grid watches them: a clone cursor of each active memory table, whose notices ask for
// a look at its rows, told against the rows seen before.
//
// Lines, each flushed at once:
//
//   Наблюдение реплики: TABLE, TABLE...     the tables watched, once, before any change
//   Изменение<TAB>TABLE<TAB>OP<TAB>FIELD=VALUE<TAB>...
//                                           a row added (+), changed (*) or gone (-), with every
//                                           field as the dataset gives it as text (tabs and line
//                                           ends of a value become blanks)
//   Наблюдение окончено                     at the end

#include <cstdio>

// The step's status: 0, or 1 without a store or a profile.
int WatchReplica(std::FILE* out);
