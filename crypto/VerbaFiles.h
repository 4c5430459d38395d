#pragma once
// Files of the Verba engine: whole files read through one descriptor (the owner-only check of
// a private key file is made on the file that is read, not on a name that may change), and
// files replaced atomically, so that a failure leaves the old content in place.

#include <string>
#include <string_view>
#include <sys/types.h>

// The whole file; false with a Russian reason in error. ownerOnly refuses a file that its
// group or others may read or write. Files larger than maxBytes are refused.
bool VerbaReadFile(const std::string& path, std::string& bytes, std::string& error, bool ownerOnly = false,
                   std::size_t maxBytes = static_cast<std::size_t>(-1));
// Writes content to a new file in the same folder and renames it over path, keeping path's
// permissions; on failure path is untouched and no new file is left behind.
bool VerbaReplaceFile(const std::string& path, std::string_view content, std::string& error);
// Creates path, which must not exist yet, with mode; nothing is left behind on failure.
bool VerbaWriteNewFile(const std::string& path, std::string_view content, mode_t mode, std::string& error);
