#pragma once
// One field value of a dataset as an SQL literal of a dialect (T__DBConnData.h): null, texts
// quoted, dates and times in ISO form, Booleans, numbers with '.' whatever the locale. Every
// statement of the publication carries its values this way, so each literal must stand by itself
// whatever the value holds:
// - texts have their surrounding blanks trimmed and every apostrophe doubled; MySQL also reads a
//   backslash as an escape (the publisher's connection keeps that mode on), so a backslash is
//   doubled and a NUL written "\0" there; PostgreSQL's text types cannot hold a NUL, which is
//   dropped; a PostgreSQL connection must have standard_conforming_strings on;
// - bytes are '\x…'::bytea for PostgreSQL, X'…' for MySQL and 0x… for Microsoft SQL Server;
// - a float that is not finite is 'NaN', 'Infinity' or '-Infinity' for PostgreSQL and null
//   elsewhere (the other dialects have no such value).
// Dialects 0 and 2 (no statements are written for them) get Microsoft SQL Server's forms.
// Any thread: nothing here reads the locale or shared state.

#include <cstdint>
#include <string>
#include <string_view>

class TField;

std::string SqlValueMSSQL(const TField& field);
std::string SqlValuePostgreSQL(const TField& field);
std::string SqlValueMySQL(const TField& field);
// "0x" and two upper-case hex digits per byte; "0x" alone for none.
std::string SqlHexValue(std::string_view bytes);
// The literal of the dialect appended to out (the statement builders' form).
void AppendSqlValue(std::uint8_t dialect, const TField& field, std::string& out);
// A text's literal appended to out.
void AppendSqlText(std::uint8_t dialect, std::string_view text, std::string& out);
