#pragma once
// The CryptoAPI stand-in: the few provider calls that the program's cipher, key and
// provider code makes, over OpenSSL 3 libcrypto. Calls answer true or false and leave
// a CryptoAPI status code in the calling thread's last-error value; they never raise.
// Byte strings are std::string of raw bytes; text conversion belongs to the callers.
//
// What is installed here: "Microsoft Strong Cryptographic Provider" (PROV_RSA_FULL) and
// "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider" (PROV_DSS_DH), both
// served by OpenSSL. GOST providers are absent. Key containers are files of our own in a
// folder the caller may choose (CryptSetKeyContainerFolder).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using ALG_ID = std::uint32_t;

// Handles: null is "none". A handle belongs to the caller until it is released or
// destroyed; keys and hashes do not depend on the provider context they came from.
struct CryptProvContext;
struct CryptHashObject;
struct CryptKeyObject;
using HCRYPTPROV = CryptProvContext*;
using HCRYPTHASH = CryptHashObject*;
using HCRYPTKEY = CryptKeyObject*;

// Provider types and names.
constexpr std::uint32_t PROV_RSA_FULL = 1;
constexpr std::uint32_t PROV_DSS_DH = 13;
inline constexpr char MS_STRONG_PROV[] = "Microsoft Strong Cryptographic Provider";
inline constexpr char MS_ENH_DSS_DH_PROV[] = "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider";

// Algorithms.
constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_RC4 = 0x6801;
constexpr ALG_ID CALG_3DES = 0x6603;

// CryptAcquireContext flags.
constexpr std::uint32_t CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr std::uint32_t CRYPT_NEWKEYSET = 0x00000008;
constexpr std::uint32_t CRYPT_DELETEKEYSET = 0x00000010;
constexpr std::uint32_t CRYPT_SILENT = 0x00000040;
// CryptDeriveKey flags; the key length in bits may stand in the upper 16 bits.
constexpr std::uint32_t CRYPT_EXPORTABLE = 0x00000001;

// Key and hash parameters.
constexpr std::uint32_t KP_IV = 1;
constexpr std::uint32_t KP_MODE = 4;
constexpr std::uint32_t KP_ALGID = 7;
constexpr std::uint32_t KP_BLOCKLEN = 8;
constexpr std::uint32_t KP_KEYLEN = 9;
constexpr std::uint32_t CRYPT_MODE_CBC = 1;
constexpr std::uint32_t HP_HASHVAL = 2;

// Text encodings of CryptBinaryToString / CryptStringToBinary.
constexpr std::uint32_t CRYPT_STRING_BASE64 = 0x00000001;

// Status codes left in the thread's last-error value.
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t NTE_BAD_DATA = 0x80090005;
constexpr std::uint32_t NTE_BAD_ALGID = 0x80090008;
constexpr std::uint32_t NTE_BAD_FLAGS = 0x80090009;
constexpr std::uint32_t NTE_BAD_TYPE = 0x8009000A;
constexpr std::uint32_t NTE_BAD_HASH_STATE = 0x8009000C;
constexpr std::uint32_t NTE_EXISTS = 0x8009000F;
constexpr std::uint32_t NTE_BAD_PROV_TYPE = 0x80090014;
constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016;
constexpr std::uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017;
constexpr std::uint32_t NTE_KEYSET_NOT_DEF = 0x80090019;
constexpr std::uint32_t NTE_PROV_DLL_NOT_FOUND = 0x8009001E;
constexpr std::uint32_t NTE_BAD_KEYSET_PARAM = 0x8009001F;
constexpr std::uint32_t NTE_FAIL = 0x80090020;

// The calling thread's last status code (0 after a call that succeeded only if it was
// cleared before; successful calls do not clear it, as on the original platform).
std::uint32_t CryptGetLastError();
void CryptSetLastError(std::uint32_t code);
// A Russian text for a status code of this stand-in; "Ошибка 0x%08X" for others.
std::string CryptErrorText(std::uint32_t code);
// Empty when OpenSSL's providers loaded; otherwise why RC4 (or everything) is missing,
// with OpenSSL's own error text, for the caller to log.
std::string CryptProviderLoadText();

// Installed providers, index from 0; false with ERROR_NO_MORE_ITEMS past the end.
bool CryptEnumProviders(std::uint32_t index, std::uint32_t& provType, std::string& provName);

// The folder that holds key-container files, set once at start before containers are
// used (a container is always looked for in the folder set at the time). Until set, a
// folder of this user under the system temporary folder (created 0700 on first use).
void CryptSetKeyContainerFolder(const std::string& folder);
std::string CryptKeyContainerFolder();

// Opens a provider context. An empty provider name means the type's first provider.
// With CRYPT_VERIFYCONTEXT no container is used; otherwise the container must exist
// (NTE_BAD_KEYSET when not), or is created with CRYPT_NEWKEYSET (NTE_EXISTS when it
// already exists), or is deleted with CRYPT_DELETEKEYSET (prov stays null).
bool CryptAcquireContext(HCRYPTPROV& prov, std::string_view container, std::string_view provider,
                         std::uint32_t provType, std::uint32_t flags);
bool CryptReleaseContext(HCRYPTPROV prov);

// Bytes of OpenSSL's generator (RAND_bytes); on its failure out is empty and the
// result false with NTE_FAIL. There is no weaker fallback.
bool CryptGenRandom(HCRYPTPROV prov, std::size_t count, std::string& out);

// Hashes: CALG_MD5, CALG_SHA1. Reading HP_HASHVAL or deriving a key finishes the hash;
// later data gives NTE_BAD_HASH_STATE.
bool CryptCreateHash(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH& hash);
bool CryptHashData(HCRYPTHASH hash, std::string_view data);
bool CryptGetHashParam(HCRYPTHASH hash, std::uint32_t param, std::string& value);
bool CryptDestroyHash(HCRYPTHASH hash);

// Session key from a hash value, as the Microsoft providers derive it: CALG_RC4 takes
// 128 bits, CALG_3DES 192 bits with odd parity. When the hash value is shorter than the
// key, the key is the start of hash(value ^ 0x36 pad) || hash(value ^ 0x5C pad) over 64
// bytes. Other lengths asked for in the flags give NTE_BAD_FLAGS. 3DES keys start in
// CBC mode with a zero initialisation vector.
bool CryptDeriveKey(HCRYPTPROV prov, ALG_ID alg, HCRYPTHASH base, std::uint32_t flags, HCRYPTKEY& key);
bool CryptDestroyKey(HCRYPTKEY key);
// KP_IV takes the block's bytes (8 for 3DES; kept and unused by RC4); KP_MODE takes
// CRYPT_MODE_CBC only. Either restarts the key's chain.
bool CryptSetKeyParam(HCRYPTKEY key, std::uint32_t param, std::string_view value);
bool CryptSetKeyParam(HCRYPTKEY key, std::uint32_t param, std::uint32_t value);
// KP_ALGID, KP_KEYLEN (bits), KP_BLOCKLEN (bits, 0 for RC4), KP_MODE.
bool CryptGetKeyParam(HCRYPTKEY key, std::uint32_t param, std::uint32_t& value);

// Encipher or decipher data in place. A key keeps its stream or chain between calls
// until a call with final set, which ends the message and restarts the key. Block
// ciphers: non-final data must be whole blocks; the final call of CryptEncrypt pads
// (PKCS#5, always 1 to 8 bytes) and the final call of CryptDecrypt checks and removes
// the padding (NTE_BAD_DATA when it is wrong).
bool CryptEncrypt(HCRYPTKEY key, bool final, std::string& data);
bool CryptDecrypt(HCRYPTKEY key, bool final, std::string& data);

// Base64 as the platform writes it: lines of 64 characters, each ended by CR LF.
bool CryptBinaryToString(std::string_view bytes, std::uint32_t flags, std::string& text);
// Strict Base64 reading: CR, LF, tabs and spaces are skipped; any other character
// outside the alphabet, misplaced '=' or a length that is not whole quads gives false
// with ERROR_INVALID_DATA.
bool CryptStringToBinary(std::string_view text, std::uint32_t flags, std::string& bytes);
