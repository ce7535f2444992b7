#pragma once

#include <string>

// The codes goods are sold and stocked under.
namespace goodscodes {
// The code every till sends for goods without a code of their own, priced at the till.
inline const std::string kNoCodeBarcode = "0000000000000";
// What such a line is called wherever a sale is shown again, as the till's cart calls it.
inline const std::string kNoCodeName = "无码商品";
// 1 to 32 of A-Z, a-z, 0-9, "-", "." and "_".
bool validCode(const std::string& code);
// Twelve digits and their EAN-13 check digit.
std::string ean13(const std::string& twelve);
}
