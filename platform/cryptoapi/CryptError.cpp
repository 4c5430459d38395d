// The thread's last status code and the texts of the stand-in's codes.
#include "platform/cryptoapi/CryptObjects.h"
#include "platform/cryptoapi/OsslProviders.h"

#include <openssl/err.h>

#include <cstdio>

namespace {
// Per thread, as the platform keeps it: a call's status belongs to the thread that made it.
thread_local std::uint32_t gLastError = 0;
}  // namespace

std::uint32_t CryptGetLastError() { return gLastError; }
void CryptSetLastError(std::uint32_t code) { gLastError = code; }

std::string CryptErrorText(std::uint32_t code) {
    switch (code) {
        case 0: return "Операция успешно завершена.";
        case ERROR_INVALID_HANDLE: return "Неверный дескриптор.";
        case ERROR_INVALID_DATA: return "Недопустимые данные.";
        case ERROR_INVALID_PARAMETER: return "Параметр задан неверно.";
        case ERROR_MORE_DATA: return "Область данных слишком мала.";
        case ERROR_NO_MORE_ITEMS: return "Больше элементов нет.";
        case NTE_BAD_KEY: return "Неправильный ключ.";
        case NTE_BAD_LEN: return "Неправильная длина.";
        case NTE_BAD_DATA: return "Неправильные данные.";
        case NTE_BAD_SIGNATURE: return "Неправильная подпись.";
        case NTE_BAD_VER: return "Неправильная версия ключа.";
        case NTE_BAD_ALGID: return "Указан неправильный алгоритм.";
        case NTE_BAD_FLAGS: return "Указаны неправильные флаги.";
        case NTE_BAD_TYPE: return "Указан неправильный тип.";
        case NTE_BAD_KEY_STATE: return "Ключ не годится для использования в этом состоянии.";
        case NTE_NO_KEY: return "Ключ не существует.";
        case NTE_BAD_HASH_STATE: return "Хеш не годится для использования в этом состоянии.";
        case NTE_EXISTS: return "Объект уже существует.";
        case NTE_BAD_PROV_TYPE: return "Указан неправильный тип поставщика.";
        case NTE_BAD_KEYSET: return "Набор ключей не существует.";
        case NTE_PROV_TYPE_NOT_DEF: return "Тип поставщика не определён.";
        case NTE_KEYSET_NOT_DEF: return "Запрошенный поставщик не существует.";
        case NTE_PROV_DLL_NOT_FOUND: return "Библиотека поставщика не найдена.";
        case NTE_PROVIDER_DLL_FAIL:
            return std::string("Движок GOST для OpenSSL не загружен (пакет ") + cryptoapi_detail::kGostPackage + ").";
        case NTE_BAD_KEYSET_PARAM: return "Неправильный параметр набора ключей.";
        case NTE_FAIL: return "Внутренняя ошибка поставщика.";
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "Ошибка 0x%08X", static_cast<unsigned>(code));
    return buf;
}

std::string CryptProviderLoadText() { return cryptoapi_detail::ProviderLoadText(); }

namespace cryptoapi_detail {

bool Fail(std::uint32_t code) {
    // OpenSSL's per-thread error queue must not carry our failures into the next TLS
    // call of this thread, which reads the queue for its own errors.
    ERR_clear_error();
    gLastError = code;
    return false;
}

bool CheckHandle(const void* handle) { return handle ? true : Fail(ERROR_INVALID_HANDLE); }

}  // namespace cryptoapi_detail
