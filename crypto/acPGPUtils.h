#pragma once
// Small services of the OpenPGP binding: error texts and the random-seed file.

#include "crypto/acPGPTypes.h"

#include <string>

// A Russian text for a code of the binding; for kPGPError_EngineFailed it carries the
// engine's own words about the last failure on the calling thread. Empty for other codes.
std::string PGPErrorText(PGPError code);
// Keeps the engine's words about a failure for PGPErrorText (calling thread only).
void PGPSetEngineErrorText(const std::string& text);

// The file from which the binding's random generator is seeded and to which it saves its
// state: the one set last, or OpenSSL's default file. kPGPError_EngineMissing without an
// engine (the path is then empty).
PGPError PGPGetRandSeedPath(std::string& path);
// Makes path the random-seed file and saves the generator's state into it.
PGPError PGPSetRandSeedPath(const std::string& path);
