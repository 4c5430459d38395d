#pragma once
// Fixed values of the program's ciphers, chosen once. Every copy of the program and every
// peer must use the same values, or enciphered values cannot be read back; values
// enciphered by programs with other constants cannot be read with these.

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
