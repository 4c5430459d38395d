/*
 * Makes, empties and destroys a connection's provider set; Context merely points into CrypCSP or
 * SignCSP, so Clear nulls it before freeing either.
 */
#include "net/ecm/ecmSocketCSP.h"

#include "net/ecm/ecmSocketMessages.h"

TecmSocketCSP::TecmSocketCSP(TsvBaseSocket* owner)
    : Id(EcmProviderSetIds().Increment()), Owner(owner), Messages(std::make_unique<TecmSocketMessages>(this)) {}

TecmSocketCSP::~TecmSocketCSP() {
    Messages->Clear();
    MutexLock<TAC_CriticalSection> g(Lock);
    Clear();
}

void TecmSocketCSP::Clear() {
    Ready = false;
    Context = nullptr;
    CrypCSP.reset();
    SignCSP.reset();
}

bool TecmSocketCSP::Usable(const TCSPBaseContext* context) {
    return context && context->Assigned && context->HasUserKey();
}
