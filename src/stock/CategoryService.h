#pragma once

#include "core/SessionMode.h"
#include "stock/StockOutcome.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What one category combo is to show after a category step.
struct CategoryList {
    // Done (entries loaded), Empty (the reply held none), NoAnswer, or Unchanged (local
    // mode); for the product's categories also Refused.
    StockOutcome outcome = StockOutcome::Unchanged;
    // The combo's new entries, the first one selected (an empty list only empties the
    // combo); nothing: the combo keeps what it shows.
    std::optional<QStringList> entries;
};

// The two combos after the window opens or the first level changes.
struct CategoryLists {
    CategoryList firstLevels;
    CategoryList types;
};

// The product's own categories from the server, to be looked for in the combos.
struct ProductCategories {
    StockOutcome outcome = StockOutcome::Unchanged; // Done, Refused, NoAnswer or Unchanged
    QString firstLevelName;
    QString firstLevelId;
    QString typeName;
    QString typeId;
};

// Where a walk through a combo's entries, selecting one after another, stops: at the
// first entry with the name, else at the last entry (none when there are no entries).
struct EntryWalk {
    int index = -1;
    bool found = false;
};
EntryWalk walkEntries(const QStringList& entries, const QString& name);

// The goods categories of the stock-in window: the server's first-level categories and
// types in account mode, and the current first-level id and type id they set. Local
// mode has no first-level categories: every step leaves the combos as designed.
class CategoryService {
public:
    virtual ~CategoryService() = default;

    virtual SessionMode mode() const = 0;
    // At opening: both lists; the first entry of each becomes current.
    virtual CategoryLists open() = 0;
    // The user chose a first level by its text: its id becomes current (the last entry
    // with the text wins) and the types are reloaded for the current id.
    virtual CategoryLists firstLevelChanged(const QString& firstLevelText) = 0;
    // The user chose a type by its text: its id becomes current (last match wins).
    virtual CategoryList typeChanged(const QString& typeText) = 0;
    virtual ProductCategories productCategories(const QString& barcode) = 0;

    // A walk found the product's first level or type in its combo.
    static void chooseFirstLevel(const QString& id);
    static void chooseType(const QString& id);

    // The implementation for the current session's mode.
    static std::unique_ptr<CategoryService> forSession();
};
