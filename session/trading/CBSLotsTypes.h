#pragma once
// The complex lot: one tradable unit of an instrument made of several goods, each with its
// own price and quantity, parsed from the instrument's "lots" text. Windows show its lots,
// the order forms spread a whole-lot price or amount over the goods by the weights computed
// here. Values are fixed-point (1/10000), the weights floating.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Currency.h"

// One good of a complex lot.
class TCBSLotObject {
public:
    // The amount is price x quantity, rounded to the nearest ten-thousandth; raises
    // std::runtime_error when it leaves the 64-bit range.
    TCBSLotObject(std::string name, Currency quantity, Currency price);

    // A new price (the lot's part of an order); the quantity and amount stay.
    void SetPrice(Currency price);

    double weight = 0;  // price over the complex lot's total amount; 0 for a lot without amount
    std::string name;
    Currency price;
    Currency quantity;
    Currency amount;
    double priceF = 0;
    double quantityF = 0;
    double amountF = 0;
};

class TCBSLotObjects {
public:
    // TCBSLotObjects.Create: an empty complex lot.
    TCBSLotObjects() = default;
    // TCBSLotObjects.CreateFromText.
    explicit TCBSLotObjects(std::string_view text);

    // Replaces the lots by those of the text; an empty text leaves the list empty. Raises
    // std::runtime_error when an amount or a total leaves the 64-bit range.
    void SetText(std::string_view text);
    TCBSLotObject& AddLot(std::string name, Currency quantity, Currency price);
    // None outside 0..Count()-1.
    TCBSLotObject* GetLot(int index);
    int Count() const { return static_cast<int>(lots_.size()); }
    void ClearLots() { lots_.clear(); }
    void CalcTotals();

    // The lots, each framed by lines of eight em dashes; empty without lots.
    std::string GetText() const;
    // The lots, each followed by an empty line.
    std::string GetListText() const;
    // The prices joined by one no-break space.
    std::string GetShortText() const;

    Currency totalPrice;
    Currency totalAmount;
    double totalPriceF = 0;
    double totalAmountF = 0;

private:
    std::vector<std::unique_ptr<TCBSLotObject>> lots_;
};

// GetText of the complex lot of the text; empty when the text cannot be parsed.
std::string CBSLotsText(std::string_view text);
