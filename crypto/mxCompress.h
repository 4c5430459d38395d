#pragma once
// Compressed strings and the password string cipher.
//
// Data are byte strings (any byte value) and are compressed and enciphered exactly as
// given: a caller that holds a text converts it at its own boundary. Passwords are texts
// (UTF-8 in memory); the key is derived from their code-page-1251 bytes, because the
// enciphered values travel to peers and are kept in files that other installations read,
// and every side must derive the same key from the same password.
//
// The routines never raise: a failure gives false or an empty result.

#include <cstddef>
#include <string>
#include <string_view>

// Inflating refuses to produce more than this, so that a small hostile value cannot
// exhaust memory.
inline constexpr std::size_t kDecompressLimit = std::size_t{64} << 20;

// Compressed form: n random bytes (none for n <= 0), then a zlib stream (level 9).
bool CompressStr(std::string& s, int n);
std::string CompressStrTo(std::string_view s, int n);
// The inverse; false / empty for the one refused value, for n not smaller than the
// length, for a damaged or unfinished stream and for output beyond kDecompressLimit.
bool DecompressStr(std::string& s, int n);
std::string DecompressStrTo(std::string_view s, int n);
// Removes every CR and LF.
void StripCRLF(std::string& s);

// RC4 under the password over the compressed data; textForm gives Base64 without line
// breaks. Empty data or password give an empty result.
std::string StrEncryptRC4(std::string_view data, std::string_view password, bool textForm);
std::string StrDecryptRC4(std::string_view data, std::string_view password, bool textForm);
// As above, with a random byte before every compressed byte.
std::string StrEncryptRC4Mixed(std::string_view data, std::string_view password, bool textForm);
std::string StrDecryptRC4Mixed(std::string_view data, std::string_view password, bool textForm);
// 3DES-CBC under the password, with n random bytes before the data (n > 0) and the
// initialisation vector chosen by ivFlag.
std::string StrEncrypt3DES(std::string_view data, std::string_view password, int n, bool ivFlag, bool textForm);
// Deciphers and drops the first n bytes; a plain text of n bytes or fewer gives empty.
std::string StrDecrypt3DES(std::string_view data, std::string_view password, int n, bool ivFlag, bool textForm);

// The routines above share one provider with a key container of their own, named by a
// new GUID text. It opens on first use and is released, and its container deleted, at
// program end. CryptInitProvider (re)opens it and answers whether it is open;
// CryptDoneProvider releases it and deletes the container.
bool CryptInitProvider();
void CryptDoneProvider();
