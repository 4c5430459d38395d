#pragma once
// Fixed values of the program's ciphers, chosen once. Every copy of the program and every
// peer must use the same values, or enciphered values cannot be read back; values
// enciphered by programs with other constants cannot be read with these.

// The two initialisation vectors of the 3DES password string cipher, chosen by its IV
// flag (off: the first). The CryptoAPI session contexts use the first one as well.
inline constexpr unsigned char k3DESInitVectorFlagOff[8] = {0x11, 0x38, 0x1C, 0x33, 0xEC, 0xE2, 0xED, 0x78};
inline constexpr unsigned char k3DESInitVectorFlagOn[8] = {0xCC, 0xB8, 0x68, 0x44, 0xDF, 0x46, 0xFE, 0x51};
