#pragma once
// Fixed values of the program's ciphers, chosen once. Every copy of the program and every
// peer must use the same values, or enciphered values cannot be read back; values
// enciphered by programs with other constants cannot be read with these.

#include <cstddef>

// The two initialisation vectors of the 3DES password string cipher, chosen by its IV
// flag (off: the first). The CryptoAPI session contexts use the first one as well.
inline constexpr unsigned char k3DESInitVectorFlagOff[8] = {0x11, 0x38, 0x1C, 0x33, 0xEC, 0xE2, 0xED, 0x78};
inline constexpr unsigned char k3DESInitVectorFlagOn[8] = {0xCC, 0xB8, 0x68, 0x44, 0xDF, 0x46, 0xFE, 0x51};

// The first 16 characters of a security session's default message key; the user's password
// follows them. Client and server derive the same key from the same password only if both
// hold this text.
inline constexpr char kSessionKeyPrefix[] = "Rk7#vQ2m!Lx9Tz4W";
static_assert(sizeof kSessionKeyPrefix == 17);

// Initialisation vector of the compressed CFB message cipher (message mode 3). The cipher
// uses its first block (8 bytes for CAST5); both directions and every peer use the same one.
inline constexpr unsigned char kCFBInitVector[16] = {0x5A, 0xC3, 0x19, 0xE7, 0x42, 0x8D, 0xB6, 0x0F,
                                                     0x73, 0x2E, 0xD1, 0x94, 0x6B, 0xF8, 0x05, 0xA2};

// The session key of a Diffie-Hellman agreement (CALG_RC4 set on the agreed key) is the
// first 16 bytes of SHA-1 over the shared secret written big-endian to the length of P;
// the CryptoAPI stand-in makes it so (platform/cryptoapi/CryptoApi.h), and both peers of
// the secure socket protocol must derive it alike.

// Key constants of the secure socket protocol (GUID texts). The key-table file and its
// field keys are made from them at run time and never stored.
// The text that the password string cipher enciphers to make a field key.
inline constexpr char kEcmKeyText[] = "{7F9E1D3C-5B2A-4C48-9E0F-6B8D1A3C5E26}";
// Put in front of the user name to make the password of the public field key.
inline constexpr char kEcmPublicKeyPrefix[] = "{4A6C8E0B-2D1F-4F57-A3B9-8C0E2A4D6F19}";
// Put in front of the user name and the store password to make the private field key's.
inline constexpr char kEcmPrivateKeyPrefix[] = "{D5F7B9A1-C3E2-4A66-B8D0-3E5C7A9B1F42}";
// Enciphered under the file-key password to make the file key.
inline constexpr char kEcmFileKeyText[] = "{6B8A0C2E-4F3D-4B75-9C1A-5D7F9E1B3A08}";
inline constexpr char kEcmFileKeyPassword[] = "{E9A1C3B5-D7F4-4E84-A6C2-0B4D6F8A2C57}";
// What the check columns magic_pu and magic_pr decipher to.
inline constexpr char kEcmPublicCheck[] = "{C1E3A5B7-D9F0-4B28-8C6E-4A2D0F8B6E35}";
inline constexpr char kEcmPrivateCheck[] = "{2B4D6F80-9A1C-4E3F-B7D5-1C3E5A7B9D04}";
// Appended to the signed text of the connection test.
inline constexpr char kEcmTestSuffix[] = "{A3C5E7F9-1B2D-4F60-8A9C-0D2E4F6A8B1C}";
// Sent instead of a signature when no signing provider is used.
inline constexpr char kEcmNoSignature[] = "{5D7F9B1A-3C4E-4A06-9B8D-2F4A6C8E0B13}";
// Appended to the session password before the session key is derived.
inline constexpr char kEcmSessionKeySuffix[] = "{8E0A2C4D-6F1B-4D39-A5C7-E9B1D3F5A702}";

// The signature block of the Verba engine, written after the signed data (98 bytes):
//   offset  size  field
//    0       4    magic "VSGN"
//    4       1    version, 1
//    5      13    the signer's key name, code page 1251, zero-filled (at least one zero)
//   18       1    hash kind: 1, GOST R 34.11-2012 with 256 bits
//   19      64    GOST R 34.10-2012 (256) signature of that hash of the data, as
//                 OpenSSL's GOST engine writes it (openssl dgst -md_gost12_256 -sign)
//   83      11    zero
//   94       4    CRC-32 (zlib's) of bytes 0..93, least significant byte first
// The signature covers the data alone; the CRC tells a damaged block from a forged one.
inline constexpr unsigned char kVerbaBlockMagic[4] = {'V', 'S', 'G', 'N'};
inline constexpr unsigned char kVerbaBlockVersion = 1;
inline constexpr unsigned char kVerbaHashGost2012_256 = 1;
inline constexpr std::size_t kVerbaBlockVersionAt = 4;
inline constexpr std::size_t kVerbaBlockNameAt = 5;
inline constexpr std::size_t kVerbaKeyNameField = 13;
inline constexpr std::size_t kVerbaBlockHashKindAt = 18;
inline constexpr std::size_t kVerbaBlockSignatureAt = 19;
inline constexpr std::size_t kVerbaGostSignatureSize = 64;
inline constexpr std::size_t kVerbaBlockZeroAt = 83;
inline constexpr std::size_t kVerbaBlockCrcAt = 94;
inline constexpr std::size_t kVerbaSignatureSize = 98;
static_assert(kVerbaBlockNameAt + kVerbaKeyNameField == kVerbaBlockHashKindAt);
static_assert(kVerbaBlockSignatureAt + kVerbaGostSignatureSize == kVerbaBlockZeroAt);
static_assert(kVerbaBlockCrcAt + 4 == kVerbaSignatureSize);
