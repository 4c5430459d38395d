#pragma once
// Datasets in the recordset XML persistence form: a schema of the fields (s:Schema with one
// s:AttributeType per field and its s:datatype) and the rows as z:row elements of rs:data, one
// attribute per non-null value. The table export writes its ".XML" files in it and reads them
// back to append. User-interface thread only.

#include <string>
#include <string_view>

#include "platform/DateTime.h"

class TClientDataSet;

// Writes the dataset's fields and rows through a temporary file beside path renamed over it;
// raises std::runtime_error when that fails.
void SaveAdoXml(TClientDataSet& dataset, const std::string& path);
std::string AdoXmlText(TClientDataSet& dataset);
// Closes the dataset and makes it anew from the text's schema and rows; false (with why) for a
// text that is no such recordset or holds values its schema does not allow.
bool LoadAdoXml(std::string_view text, TClientDataSet& dataset, std::string& why);
bool LoadAdoXmlFile(const std::string& path, TClientDataSet& dataset, std::string& why);
// The newest date-time of one field over the text's rows, the first of its second as
// MaxFieldDateTime finds it (0 when no row has one), with the rows of that second loaded into
// rows (its fields those of the schema), without making a record of every row. False when the
// text holds anything this reading does not take for certain (comments, rows with content, a
// schema of repeated attribute names, a value to decode): LoadAdoXml reads such a text whole.
bool ReadAdoXmlNewest(std::string_view text, const std::string& field, TDateTime& newest, TClientDataSet& rows);
// The file exists, reads, and has the fields of the dataset's definitions (names, types and
// sizes, in order).
bool ADOFileMatches(const std::string& fileName, TClientDataSet* dataSet);
// The fields of file, made by LoadAdoXml, are those ADOFileMatches asks of the dataset's.
bool ADOFieldsMatch(TClientDataSet& file, TClientDataSet& dataSet);
