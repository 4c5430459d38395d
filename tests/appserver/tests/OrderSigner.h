#pragma once
// Order texts signed as the terminal signs them: the line that names the signing key, then the
// text's code-page-1251 bytes clear-signed by the OpenPGP engine with the key's name as the
// armour's comment; handed over in UTF-8, as the terminal puts it in a request. The key is a test
// key (tests/crypto/PgpTestKeys.h), held in an engine context of the signer's own, which ends
// with it.

#include "crypto/acPGPProcs.h"
#include "platform/TextCodec.h"
#include "tests/crypto/PgpTestKeys.h"

#include <stdexcept>
#include <string>

namespace apptest {

// A decimal text with the four decimals the terminal writes: "99.5" -> "99.5000".
inline std::string FourDecimals(const std::string& number) {
    const std::size_t point = number.find('.');
    const std::string decimals = point == std::string::npos ? "" : number.substr(point + 1);
    return number.substr(0, point) + "." + decimals + std::string(4 - decimals.size(), '0');
}

// The 24 values of an order of session "T" (tests/appserver/OrderText.h) as the terminal writes
// them: a limit order of the day, side "b" or "s", quantity and price as decimal texts.
inline std::string OrderTextOf(const std::string& zav, const std::string& subclient, const std::string& share,
                               const std::string& side, const std::string& quantity, const std::string& price) {
    return "'" + zav + "','" + subclient + "','" + share + "','T','" + side + "'," + FourDecimals(quantity) + "," +
           FourDecimals(price) + ",'1','',0," + FourDecimals(price) + ",'',0,0,0.0000,'','01','01','',0,0,'',0,''";
}

class OrderSigner {
public:
    explicit OrderSigner(const pgptest::TestKey& key) {
        pgptest::BindEngine();
        if (PGPNewContext(context_) != kPGPError_NoErr ||
            PGPImport(context_.get(), key.secretKey, keys_) != kPGPError_NoErr || keys_.keys.empty())
            throw std::runtime_error("OrderSigner: ключ не импортирован");
    }

    std::string Sign(const std::string& text) const {
        std::string signedText;
        if (PGPClearSign(context_.get(), Utf8ToCp1251(text), keys_.keys.front(), "", "KTarvo_1", 1 << 20, signedText) !=
            kPGPError_NoErr)
            throw std::runtime_error("OrderSigner: текст не подписан");
        return Cp1251ToUtf8("BSecurityKeyId(P/R/KTarvo/1)\r\n" + signedText);
    }

private:
    PGPContextRef context_;
    TPGPKeyDB keys_;
};

}  // namespace apptest
