#pragma once

#include <QString>

#include <optional>
#include <vector>

// The shop's goods categories on the server (account mode): first-level categories,
// the second-level categories (types) of one first-level id, and a product's own.
class GoodsCategories {
public:
    struct Entry {
        QString name;
        QString id;
    };
    // The product's categories from "pcList".
    struct ProductType {
        enum class Outcome { NoAnswer, Refused, Ok };
        Outcome outcome = Outcome::NoAnswer;
        QString firstName; // onelist.name
        QString firstId; // onelist.id
        QString typeName; // twolist.name
        QString typeId; // twolist.pid
    };

    explicit GoodsCategories(QString phone);

    // Nothing when the request failed; a missing or non-array data is an empty list.
    std::optional<std::vector<Entry>> firstLevels() const;
    std::optional<std::vector<Entry>> secondLevels(const QString& firstLevelId) const;
    ProductType productType(const QString& barcode) const;

private:
    std::optional<std::vector<Entry>> fetchList(const QString& request) const;

    QString m_phone;
};
