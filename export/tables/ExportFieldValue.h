#pragma once
// The export's field values: the money factor the writers multiply money fields by, and the two
// ways a field's value leaves for a file, as text (workbook cells) and as a value copied into
// another dataset (client-dataset and XML files). User-interface thread only.

#include <string>
#include <vector>

#include "platform/Variant.h"
#include "platform/dataset/FieldDefs.h"

class TClientDataSet;

// Set to cen_factor by the export window before every run; 1 until then.
double& ExportMoneyFactor();

// The field's value as text: multiplied by factor when its flag is set and it is numeric (the
// plain value when the multiplication fails); empty for null. Numbers with '.', dates as
// dd.mm.yyyy, times as hh:nn:ss.
void SetExportFieldValue(TClientDataSet& dataset, int index, const std::vector<bool>* flags, std::string& text,
                         double factor);
// Copies field index of source into field index of target, multiplied by factor when the flag of
// that index is set and the value is numeric (the plain value when that fails); null stays null.
void SetExportWideFieldValue(TClientDataSet& target, TClientDataSet& source, int index, double factor,
                             const std::vector<bool>* flags);
// Whether field index is one of the money fields the flags mark that the factor multiplies.
bool ExportMultiplies(const std::vector<bool>* flags, int index, TFieldType type);
