#pragma once
// Writes key-table files as the key records are read back (the program writes none):
// the inverse of LoadKeyTable and ReadKeyRecord, for tests and the fuzz seeds.

#include <string>
#include <vector>

struct KeyTableRow {
    std::string user;
    int svc = 0;
    int csp = 0;
    std::string status;
    std::string storePassword;
    std::string signGuid, signCon, signPin, signPu, signPr;  // Pu, Pr: binary key blobs
    std::string crypGuid, crypCon, crypPin, crypPu, crypPr;
};

// The dataset image of the rows, its columns enciphered under the field keys.
std::string KeyTableImage(const std::vector<KeyTableRow>& rows);
// The image enciphered under the file key, as the file holds it.
std::string KeyTableFileBytes(const std::vector<KeyTableRow>& rows);
void WriteKeyTable(const std::string& path, const std::vector<KeyTableRow>& rows);

// Key blobs made by the stand-in for the rows: a pair of the algorithm in a provider of
// the type, as PUBLICKEYBLOB and PRIVATEKEYBLOB.
struct KeyBlobs {
    std::string pub, priv;
};
KeyBlobs MakeKeyBlobs(unsigned providerType, unsigned alg, unsigned bits);
// The content of a GOST container file holding both pairs, as the record's Con.
std::string MakeGostContainer(const std::string& folder);
// The PUBLICKEYBLOB of the pair of spec (AT_SIGNATURE, AT_KEYEXCHANGE) in such a content, as
// a peer's key record holds it.
std::string GostContainerPublicKey(const std::string& content, unsigned spec, const std::string& folder);
