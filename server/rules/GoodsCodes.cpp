/*
 * Validates goods codes and completes twelve digits to an EAN-13 code with its check digit.
 */
#include "GoodsCodes.h"

#include "Text.h"

namespace goodscodes {

bool validCode(const std::string& code)
{
    return code.size() <= 32 && shoptext::lettersDigitsOr(code, "-._");
}

std::string ean13(const std::string& twelve)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (twelve[i] - '0') * (i % 2 ? 3 : 1);
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

}
