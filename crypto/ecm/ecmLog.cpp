/*
 * Each function passes its text to WriteLog with the same leading arguments, differing only in the
 * category.
 */
#include "crypto/ecm/ecmLog.h"

#include "foundation/DebugLog.h"

void EcmLog(const std::string& text) { WriteLog(1, 1, text); }
void EcmLogDebug(const std::string& text) { WriteLog(1, 1, text, "debug"); }
void EcmLogError(const std::string& text) { WriteLog(1, 1, text, "error"); }
void EcmLogText(const std::string& text) { WriteLog(1, 1, text, "txt"); }
