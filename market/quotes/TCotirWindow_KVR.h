#pragma once
// The quote book of this exchange, the one the registry makes: an instrument is a session
// letter and a share code of a trading system, and its lot, limits, average deal price and
// filters come from the trading system's share table and the central data module.
//
// The program installs the maker once: cotir_main_create(cotir_book_maker()).

#include "market/quotes/TCotirWindow_abstract.h"

class TCotirWindow_KVR final : public TCotirWindow_abstract {
public:
    TCotirWindow_KVR() = default;
    // Clear, then the book goes.
    ~TCotirWindow_KVR() override;

    // The book's generic operations; what they raise is logged here, where the registry and the
    // message loop would otherwise let it escape, and a load that raised is treated as failed.
    void LoadAll(bool createTables) override;
    bool ApplySoob(PQSoob_KVR soob) override;
    void Clear() override;

    bool LoadLotParams() override;
    void LoadShareLimits() override;
    void MarkLimitRows() override;
    std::string GetAvgDealPriceText() override;
    bool CheckShare(bool log) override;
    std::string GetTitle() override;
    std::string GetShareFilter() override;
    std::string GetShareStateFilter() override;
    bool IsEmpty() override;
    void SetShareFilter(TClientDataSet& dataSet) override;
    void SetShareStateFilter(TClientDataSet& dataSet) override;

    TClientDataSet* QuoteDataSet(TQuoteView view) override;
};

// Makes the books of the quote registry.
TCotirWindowFactory cotir_book_maker();
