#pragma once
// The CryptoAPI stand-in: the few provider calls that the program's cipher, key and
// provider code makes, over OpenSSL 3 libcrypto. Calls answer true or false and leave
// a CryptoAPI status code in the calling thread's last-error value; they never raise.
// Byte strings are std::string of raw bytes; text conversion belongs to the callers.
//
// What is installed here: "Microsoft Strong Cryptographic Provider" (PROV_RSA_FULL) and
// "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider" (PROV_DSS_DH), both
// served by OpenSSL, and "Infotecs Cryptographic Service Provider" (PROV_GOST_INFOTECS),
// served by the GOST engine of OpenSSL (Debian package libengine-gost-openssl1.1): GOST
// R 34.10-2001 keys (parameter set A) and signatures, the GOST R 34.11-94 hash and the
// GOST 28147-89 cipher in CFB mode. Key containers are files of our own in a folder the
// caller may choose (CryptSetKeyContainerFolder); the GOST provider also takes an
// absolute path as the container's file, as that provider's containers are files.
//
// Key pairs: RSA of 512-4096 bits (2048 by default); DSS of 1024 bits and Diffie-Hellman
// of 1024 (RFC 5114 1024/160), 2048, 3072 or 4096 bits (RFC 7919 ffdhe), over those fixed
// groups only (1024 and 2048 by default); GOST of 512 bits. Key blobs have the platform's
// layouts for RSA, DSS and Diffie-Hellman (BLOBHEADER, little-endian numbers) and layouts
// of our own for GOST keys and wrapped GOST session keys: blobs of another vendor's
// provider are not read, nor these by it.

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
constexpr std::uint32_t PROV_GOST_INFOTECS = 2;
inline constexpr char MS_STRONG_PROV[] = "Microsoft Strong Cryptographic Provider";
inline constexpr char MS_ENH_DSS_DH_PROV[] = "Microsoft Enhanced DSS and Diffie-Hellman Cryptographic Provider";
inline constexpr char INFOTECS_GOST_PROV[] = "Infotecs Cryptographic Service Provider";

// Key specifications of a container's key pairs (also taken by CryptGenKey as algorithms).
constexpr std::uint32_t AT_KEYEXCHANGE = 1;
constexpr std::uint32_t AT_SIGNATURE = 2;

// Algorithms.
constexpr ALG_ID CALG_MD5 = 0x8003;
constexpr ALG_ID CALG_SHA1 = 0x8004;
constexpr ALG_ID CALG_RC4 = 0x6801;
constexpr ALG_ID CALG_3DES = 0x6603;
constexpr ALG_ID CALG_RSA_SIGN = 0x2400;
constexpr ALG_ID CALG_RSA_KEYX = 0xA400;
constexpr ALG_ID CALG_DSS_SIGN = 0x2200;
constexpr ALG_ID CALG_DH_EPHEM = 0xAA02;
constexpr ALG_ID CALG_AGREEDKEY_ANY = 0xAA03;
constexpr ALG_ID CALG_GR3411 = 0x801E;
constexpr ALG_ID CALG_G28147 = 0x661E;
constexpr ALG_ID CALG_PRO_EXPORT = 0x661F;
constexpr ALG_ID CALG_GR3410EL = 0x2E23;
constexpr ALG_ID CALG_DH_EL_SF = 0xAA24;

// CryptAcquireContext flags.
constexpr std::uint32_t CRYPT_VERIFYCONTEXT = 0xF0000000;
constexpr std::uint32_t CRYPT_NEWKEYSET = 0x00000008;
constexpr std::uint32_t CRYPT_DELETEKEYSET = 0x00000010;
constexpr std::uint32_t CRYPT_SILENT = 0x00000040;
// CryptDeriveKey and CryptGenKey flags; the key length in bits may stand in the upper 16 bits.
constexpr std::uint32_t CRYPT_EXPORTABLE = 0x00000001;
// A Diffie-Hellman key whose P and G are set later (KP_P, KP_G) and whose X is made by KP_X.
constexpr std::uint32_t CRYPT_PREGEN = 0x00000040;

// Provider parameters.
constexpr std::uint32_t PP_KEYEXCHANGE_PIN = 32;
constexpr std::uint32_t PP_SIGNATURE_PIN = 33;

// Key blob types.
constexpr std::uint32_t SIMPLEBLOB = 0x1;
constexpr std::uint32_t PUBLICKEYBLOB = 0x6;
constexpr std::uint32_t PRIVATEKEYBLOB = 0x7;

// Key and hash parameters.
constexpr std::uint32_t KP_IV = 1;
constexpr std::uint32_t KP_MODE = 4;
constexpr std::uint32_t KP_ALGID = 7;
constexpr std::uint32_t KP_BLOCKLEN = 8;
constexpr std::uint32_t KP_KEYLEN = 9;
constexpr std::uint32_t KP_P = 11;
constexpr std::uint32_t KP_G = 12;
constexpr std::uint32_t KP_X = 14;
constexpr std::uint32_t CRYPT_MODE_CBC = 1;
constexpr std::uint32_t CRYPT_MODE_CFB = 4;
constexpr std::uint32_t HP_HASHVAL = 2;

// Text encodings of CryptBinaryToString / CryptStringToBinary.
constexpr std::uint32_t CRYPT_STRING_BASE64 = 0x00000001;

// Status codes left in the thread's last-error value.
constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
constexpr std::uint32_t ERROR_INVALID_DATA = 13;
constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr std::uint32_t ERROR_MORE_DATA = 234;
constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
constexpr std::uint32_t NTE_BAD_KEY = 0x80090003;
constexpr std::uint32_t NTE_BAD_LEN = 0x80090004;
constexpr std::uint32_t NTE_BAD_DATA = 0x80090005;
constexpr std::uint32_t NTE_BAD_SIGNATURE = 0x80090006;
constexpr std::uint32_t NTE_BAD_VER = 0x80090007;
constexpr std::uint32_t NTE_BAD_ALGID = 0x80090008;
constexpr std::uint32_t NTE_BAD_FLAGS = 0x80090009;
constexpr std::uint32_t NTE_BAD_TYPE = 0x8009000A;
constexpr std::uint32_t NTE_BAD_KEY_STATE = 0x8009000B;
constexpr std::uint32_t NTE_BAD_HASH_STATE = 0x8009000C;
constexpr std::uint32_t NTE_NO_KEY = 0x8009000D;
constexpr std::uint32_t NTE_EXISTS = 0x8009000F;
constexpr std::uint32_t NTE_BAD_PROV_TYPE = 0x80090014;
constexpr std::uint32_t NTE_BAD_KEYSET = 0x80090016;
constexpr std::uint32_t NTE_PROV_TYPE_NOT_DEF = 0x80090017;
constexpr std::uint32_t NTE_KEYSET_NOT_DEF = 0x80090019;
// The GOST engine cannot be loaded: its text names the package that brings it.
constexpr std::uint32_t NTE_PROVIDER_DLL_FAIL = 0x8009001D;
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

// Test switches for the calling thread only: the GOST engine counts as absent, and the
// random generator fails.
void CryptSetGostEngineOffForTest(bool off);
void CryptSetRandomFailureForTest(bool fail);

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
// already exists), or is deleted with CRYPT_DELETEKEYSET (prov stays null). Container
// files are created 0600 and hold their key pairs in clear, as the platform's do.
// The GOST provider fails with NTE_PROVIDER_DLL_FAIL when its engine cannot be loaded.
bool CryptAcquireContext(HCRYPTPROV& prov, std::string_view container, std::string_view provider,
                         std::uint32_t provType, std::uint32_t flags);
bool CryptReleaseContext(HCRYPTPROV prov);
// PP_KEYEXCHANGE_PIN and PP_SIGNATURE_PIN: accepted and not kept, because the stand-in's
// containers are not protected by PINs. Other parameters give NTE_BAD_TYPE.
bool CryptSetProvParam(HCRYPTPROV prov, std::uint32_t param, std::string_view value);

// Key pairs. alg: AT_KEYEXCHANGE or AT_SIGNATURE, or CALG_DH_EPHEM for the exchange pair
// of PROV_DSS_DH, or CALG_G28147 for a random GOST session key. flags: CRYPT_EXPORTABLE,
// CRYPT_PREGEN (Diffie-Hellman only), the size in bits in the top 16 (0: the default);
// a size without a group gives NTE_BAD_FLAGS. A pair becomes the context's key of its
// specification, written into its container when the context has one.
bool CryptGenKey(HCRYPTPROV prov, ALG_ID alg, std::uint32_t flags, HCRYPTKEY& key);
// The context's pair of that specification (from its container when it has one);
// NTE_NO_KEY when there is none.
bool CryptGetUserKey(HCRYPTPROV prov, std::uint32_t keySpec, HCRYPTKEY& key);
// Two-call form: with blob null only size is set; otherwise size must be at least the
// blob's (ERROR_MORE_DATA, size set, when not) and blob receives it. PUBLICKEYBLOB of any
// pair; PRIVATEKEYBLOB of an exportable pair; SIMPLEBLOB of a GOST session key under a
// GOST agreement key (CALG_PRO_EXPORT), which wraps it with a fresh random value.
bool CryptExportKey(HCRYPTKEY key, HCRYPTKEY expKey, std::uint32_t blobType, std::uint32_t flags, std::string* blob,
                    std::uint32_t& size);
// Public and private blobs become keys (a private one the context's key of its kind).
// With pubKey: a peer's Diffie-Hellman PUBLICKEYBLOB under the own Diffie-Hellman pair
// gives the agreed key (CALG_AGREEDKEY_ANY; KP_ALGID CALG_RC4 makes it an RC4 key of
// 128 bits: the first 16 bytes of SHA-1 over the shared secret written big-endian to the
// length of P); a peer's GOST PUBLICKEYBLOB under the own GOST pair gives an agreement
// key (VKO GOST R 34.10-2001); a SIMPLEBLOB under such a key gives the session key.
// Declared sizes are checked against the bytes; RSA outside 512-4096 bits, parameters
// of other groups and a peer value outside 2..P-2 give NTE_BAD_DATA.
bool CryptImportKey(HCRYPTPROV prov, std::string_view blob, HCRYPTKEY pubKey, std::uint32_t flags, HCRYPTKEY& key);

// Bytes of OpenSSL's generator (RAND_bytes); on its failure out is empty and the
// result false with NTE_FAIL. There is no weaker fallback.
bool CryptGenRandom(HCRYPTPROV prov, std::size_t count, std::string& out);

// Hashes: CALG_MD5, CALG_SHA1, and CALG_GR3411 in the GOST provider. Reading HP_HASHVAL or deriving a key finishes the
// hash; later data gives NTE_BAD_HASH_STATE.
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
// KP_IV takes the block's bytes (8 for 3DES and GOST 28147-89; kept and unused by RC4);
// KP_MODE takes CRYPT_MODE_CBC for 3DES and CRYPT_MODE_CFB for GOST. Either restarts the
// key's chain. KP_P and KP_G (little-endian) set a prepared Diffie-Hellman key's group,
// which must be one of the stand-in's; KP_X (no data) makes its private value, or a new
// one for a complete pair. KP_ALGID turns an agreed key into CALG_RC4 (Diffie-Hellman) or
// CALG_PRO_EXPORT (GOST).
bool CryptSetKeyParam(HCRYPTKEY key, std::uint32_t param, std::string_view value);
bool CryptSetKeyParam(HCRYPTKEY key, std::uint32_t param, std::uint32_t value);
// KP_ALGID, KP_KEYLEN (bits; of the modulus or P for pairs, 512 for GOST pairs),
// KP_BLOCKLEN (bits, 0 for stream ciphers), KP_MODE.
bool CryptGetKeyParam(HCRYPTKEY key, std::uint32_t param, std::uint32_t& value);
// KP_P and KP_G of a Diffie-Hellman or DSS key, little-endian to the length of P; the
// two-call form of CryptExportKey.
bool CryptGetKeyParam(HCRYPTKEY key, std::uint32_t param, std::string* value, std::uint32_t& size);

// Encipher or decipher data in place. A key keeps its stream or chain between calls
// until a call with final set, which ends the message and restarts the key. Block
// ciphers: non-final data must be whole blocks; the final call of CryptEncrypt pads
// (PKCS#5, always 1 to 8 bytes) and the final call of CryptDecrypt checks and removes
// the padding (NTE_BAD_DATA when it is wrong).
// RSA keys take one block a call: PKCS#1 v1.5, at most the modulus less 11 bytes in, the
// modulus's bytes out, little-endian as the platform writes them; CryptDecrypt of the
// public half alone gives NTE_BAD_KEY.
bool CryptEncrypt(HCRYPTKEY key, bool final, std::string& data);
bool CryptDecrypt(HCRYPTKEY key, bool final, std::string& data);
// The size query of CryptEncrypt: len is the data's length on entry and the room the
// enciphered data need on return (an RSA key's block whatever the length).
bool CryptEncryptSize(HCRYPTKEY key, bool final, std::uint32_t& len);

// Signatures over a hash's value with the context's pair of keySpec (two-call form as
// CryptExportKey): RSA PKCS#1 v1.5 and DSS over SHA-1 (or MD5 for RSA), little-endian as
// the platform writes them; GOST R 34.10-2001 over CALG_GR3411. NTE_NO_KEY without a
// pair of that specification, NTE_BAD_SIGNATURE for a signature that does not verify.
bool CryptSignHash(HCRYPTHASH hash, std::uint32_t keySpec, std::string* signature, std::uint32_t& size);
bool CryptVerifySignature(HCRYPTHASH hash, std::string_view signature, HCRYPTKEY pubKey);

// Base64 as the platform writes it: lines of 64 characters, each ended by CR LF.
bool CryptBinaryToString(std::string_view bytes, std::uint32_t flags, std::string& text);
// Strict Base64 reading: CR, LF, tabs and spaces are skipped; any other character
// outside the alphabet, misplaced '=' or a length that is not whole quads gives false
// with ERROR_INVALID_DATA.
bool CryptStringToBinary(std::string_view text, std::uint32_t flags, std::string& bytes);
