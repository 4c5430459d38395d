#include "tests/appserver/SignatureCheck.h"

#include <gpgme.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace appserver {

namespace {

constexpr std::string_view kSignedBegin = "-----BEGIN PGP SIGNED MESSAGE-----";

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("SignatureCheck: " + what); }

struct DataRelease {
    void operator()(gpgme_data_t data) const { gpgme_data_release(data); }
};
using Data = std::unique_ptr<gpgme_data, DataRelease>;

Data DataOf(std::string_view bytes) {
    gpgme_data_t data = nullptr;
    if (gpgme_data_new_from_mem(&data, bytes.data(), bytes.size(), 1) != 0) Fail("нет памяти для данных");
    return Data(data);
}

Data EmptyData() {
    gpgme_data_t data = nullptr;
    if (gpgme_data_new(&data) != 0) Fail("нет памяти для данных");
    return Data(data);
}

std::string Upper(const char* text) {
    std::string out = text ? text : "";
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

}  // namespace

SignatureCheck::SignatureCheck(std::string_view armouredKeys) {
    static std::once_flag once;  // GPGME's own set-up runs once, before its first context
    std::call_once(once, [] { gpgme_check_version(nullptr); });

    std::error_code ec;
    std::string home = (std::filesystem::temp_directory_path(ec) / "appserver-desk-XXXXXX").string();
    if (ec || !::mkdtemp(home.data())) Fail("не создана папка ключей во временной папке");
    home_ = home;
    try {
        std::ofstream(std::filesystem::path(home_) / "gpg.conf") << "no-autostart\n";
        gpgme_ctx_t context = nullptr;
        if (gpgme_new(&context) != 0) Fail("контекст GPGME не создан");
        context_ = context;
        if (gpgme_set_protocol(context_, GPGME_PROTOCOL_OpenPGP) != 0 ||
            gpgme_ctx_set_engine_info(context_, GPGME_PROTOCOL_OpenPGP, nullptr, home_.c_str()) != 0)
            Fail("не задана папка ключей");
        gpgme_set_offline(context_, 1);

        const Data keys = DataOf(armouredKeys);
        if (gpgme_op_import(context_, keys.get()) != 0) Fail("ключи не импортированы");
        // The import's result lives until the next operation: its fingerprints are taken first.
        std::vector<std::string> imported;
        if (gpgme_import_result_t result = gpgme_op_import_result(context_))
            for (gpgme_import_status_t s = result->imports; s; s = s->next)
                if (s->fpr && s->result == 0) imported.push_back(s->fpr);
        for (const std::string& fpr : imported) {
            gpgme_key_t key = nullptr;
            if (gpgme_get_key(context_, fpr.c_str(), &key, 0) != 0) continue;
            for (gpgme_subkey_t sub = key->subkeys; sub; sub = sub->next)
                if (sub->fpr) trusted_.push_back(Upper(sub->fpr));
            gpgme_key_unref(key);
        }
        if (trusted_.empty()) Fail("в файле нет открытых ключей");
    } catch (...) {
        if (context_) gpgme_release(context_);
        std::filesystem::remove_all(home_, ec);
        throw;
    }
}

SignatureCheck::~SignatureCheck() {
    gpgme_release(context_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
}

bool SignatureCheck::Verify(std::string_view signedText, std::string& text, std::string& fault) {
    text.clear();
    const std::size_t begin = signedText.find(kSignedBegin);
    if (begin == std::string_view::npos) {
        fault = "текст не подписан";
        return false;
    }
    const Data in = DataOf(signedText.substr(begin));
    Data out = EmptyData();
    if (gpgme_op_verify(context_, in.get(), nullptr, out.get()) != 0) {
        fault = "подпись не читается";
        return false;
    }
    const gpgme_verify_result_t result = gpgme_op_verify_result(context_);
    bool good = false;
    bool bad = false;
    for (gpgme_signature_t sig = result ? result->signatures : nullptr; sig; sig = sig->next) {
        const std::string signer = Upper(sig->fpr);
        // A signature names its key by fingerprint, or, when the key is missing, by the key id
        // that ends it.
        const bool trusted =
            signer.size() >= 16 && std::any_of(trusted_.begin(), trusted_.end(), [&](const std::string& f) {
                return f.size() >= signer.size() && f.compare(f.size() - signer.size(), signer.size(), signer) == 0;
            });
        if (!trusted) continue;
        (gpgme_err_code(sig->status) == GPG_ERR_NO_ERROR ? good : bad) = true;
    }
    if (!good) {
        fault = bad ? "подпись неверна" : "текст подписан не доверенным ключом";
        return false;
    }
    std::size_t size = 0;
    char* plain = gpgme_data_release_and_get_mem(out.release(), &size);
    text.assign(plain ? plain : "", plain ? size : 0);
    gpgme_free(plain);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return true;
}

}  // namespace appserver
