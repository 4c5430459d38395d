#pragma once
// The terms an order carries beside its price and amount: region, delivery and payment terms
// codes (reference lists CSTP and CSTO), delivery and payment periods in days, and extra terms
// as free text. The order, its presets, its template, the order row the handlers pass on and
// the quote message built from it all carry them, under these names, and hand them on whole.

#include <cstdint>
#include <string>

struct TZavTerms {
    std::string c_reg;
    std::string c_st_pos;
    std::string c_st_opl;
    std::int32_t c_sr_pos = 0;
    std::int32_t c_sr_opl = 0;
    std::string c_dop;

    // The terms of a record that carries them, to copy as one.
    TZavTerms& Terms() { return *this; }
    const TZavTerms& Terms() const { return *this; }
};

// Named rather than an operator==, which the records deriving from these terms would inherit
// as a comparison of their terms alone.
inline bool SameZavTerms(const TZavTerms& a, const TZavTerms& b) {
    return a.c_reg == b.c_reg && a.c_st_pos == b.c_st_pos && a.c_st_opl == b.c_st_opl && a.c_sr_pos == b.c_sr_pos &&
           a.c_sr_opl == b.c_sr_opl && a.c_dop == b.c_dop;
}

// What a new order starts from: delivery and payment terms "01", nothing else set.
inline TZavTerms NewZavTerms() {
    TZavTerms terms;
    terms.c_st_pos = terms.c_st_opl = "01";
    return terms;
}
