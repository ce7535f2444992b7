#pragma once

#include <QString>

// One row of a best- or worst-seller ranking: code, name and quantity as shown.
struct SalesRankRow {
    QString code;
    QString name;
    QString quantity;
    bool operator==(const SalesRankRow&) const = default;
};
