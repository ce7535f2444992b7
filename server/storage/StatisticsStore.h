#pragma once

// What the owner reads about sales and purchases. These are views over the tables of
// sales and goods; statistics keep no table of their own.
#include "Database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace statistics {

struct Ranked {
    std::string barCode;
    std::string name;
    std::int64_t sold = 0; // pieces sold in the period and not returned
};
// The goods sold most since sinceMs, most first; goods never sold (or all returned) are
// not among them.
std::vector<Ranked> bestSellers(Db& db, std::int64_t sinceMs, int limit);
// Every goods with what it sold since sinceMs, least first, unsold goods included.
std::vector<Ranked> worstSellers(Db& db, std::int64_t sinceMs, int limit);

// A sum of money in two parts that cannot overflow however many rows there are: the
// whole yuan of each row summed, and the ten-thousandths of each row summed.
struct MoneySum {
    std::int64_t yuan = 0;
    std::int64_t tenThousandths = 0;
};
// Sales less the money refunded, and purchases (quantity times purchase price), from
// fromMs to toMs, both included.
MoneySum sales(Db& db, std::int64_t fromMs, std::int64_t toMs);
MoneySum purchases(Db& db, std::int64_t fromMs, std::int64_t toMs);

}
