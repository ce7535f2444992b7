/*
 * Turns the server's category replies into what the stock-in window's two combos should show, and
 * keeps the chosen ids in CurrentCategory. forSession picks either a local implementation, whose
 * every step returns defaults (Unchanged, no entries), or a remote one that queries
 * GoodsCategories with the session user. Order matters in the remote one: the current first-level
 * id is settled before the types are loaded for it. Loading types then makes the first type
 * current, so typeChanged resolves within the current first level.
 */
#include "stock/CategoryService.h"

#include "core/Session.h"
#include "stock/CurrentCategory.h"
#include "stock/GoodsCategories.h"

namespace {

using Entries = std::optional<std::vector<GoodsCategories::Entry>>;

// A combo emptied, then filled from a list when the list came.
CategoryList replacing(const Entries& list)
{
    // A failed request still carries an empty list, so the combo is emptied rather than kept.
    CategoryList c { StockOutcome::NoAnswer, QStringList() };
    if (!list)
        return c;
    c.outcome = list->empty() ? StockOutcome::Empty : StockOutcome::Done;
    for (const auto& e : *list)
        c.entries->append(e.name);
    return c;
}

// A list only looked through for the id of a text: the combo keeps its entries.
CategoryList resolving(const Entries& list, const QString& text, QString& id)
{
    if (!list)
        return { StockOutcome::NoAnswer, std::nullopt };
    if (list->empty())
        return { StockOutcome::Empty, std::nullopt };
    // The loop does not stop at a match, so the last entry with the text wins; with no match, id
    // keeps its previous value.
    for (const auto& e : *list)
        if (e.name == text)
            id = e.id;
    // Done is returned whether or not the text matched.
    return { StockOutcome::Done, std::nullopt };
}

class LocalCategories : public CategoryService {
public:
    SessionMode mode() const override { return SessionMode::Local; }
    // Default results carry Unchanged and no entries, so the combos keep their designed contents.
    CategoryLists open() override { return {}; }
    CategoryLists firstLevelChanged(const QString&) override { return {}; }
    CategoryList typeChanged(const QString&) override { return {}; }
    ProductCategories productCategories(const QString&) override { return {}; }
};

class RemoteCategories : public CategoryService {
public:
    explicit RemoteCategories(QString phone)
        : m_server(std::move(phone))
    {
    }

    SessionMode mode() const override { return SessionMode::Account; }

    CategoryLists open() override
    {
        CategoryLists lists;
        const Entries first = m_server.firstLevels();
        lists.firstLevels = replacing(first);
        // The types of the first entry; with no first level, of the empty id.
        QString firstId;
        // When the reply failed or was empty, the current first-level id is left as it was, yet
        // the types are still asked for the empty id.
        if (first && !first->empty()) {
            firstId = first->front().id;
            CurrentCategory::firstLevelId() = firstId;
        }
        lists.types = types(firstId);
        return lists;
    }

    CategoryLists firstLevelChanged(const QString& firstLevelText) override
    {
        CategoryLists lists;
        // resolving writes straight into the shared first-level id, and types then reads the
        // updated value.
        lists.firstLevels = resolving(m_server.firstLevels(), firstLevelText, CurrentCategory::firstLevelId());
        lists.types = types(CurrentCategory::firstLevelId());
        return lists;
    }

    CategoryList typeChanged(const QString& typeText) override
    {
        // The types are fetched again for every type choice; only the match's id is kept.
        return resolving(m_server.secondLevels(CurrentCategory::firstLevelId()), typeText, CurrentCategory::typeId());
    }

    ProductCategories productCategories(const QString& barcode) override
    {
        const GoodsCategories::ProductType t = m_server.productType(barcode);
        ProductCategories p;
        // Failures return early with no names or ids; only Ok fills the result.
        switch (t.outcome) {
        case GoodsCategories::ProductType::Outcome::NoAnswer:
            p.outcome = StockOutcome::NoAnswer;
            return p;
        case GoodsCategories::ProductType::Outcome::Refused:
            p.outcome = StockOutcome::Refused;
            return p;
        case GoodsCategories::ProductType::Outcome::Ok:
            break;
        }
        return { StockOutcome::Done, t.firstName, t.firstId, t.typeName, t.typeId };
    }

private:
    CategoryList types(const QString& firstLevelId)
    {
        const Entries second = m_server.secondLevels(firstLevelId);
        // The current type id changes only when a non-empty list came.
        if (second && !second->empty())
            CurrentCategory::typeId() = second->front().id;
        return replacing(second);
    }

    GoodsCategories m_server;
};

} // namespace

EntryWalk walkEntries(const QStringList& entries, const QString& name)
{
    // For example, entries A, B, C and name B give index 1, found; name D gives index 2, not
    // found; no entries give -1, not found.
    const int at = entries.indexOf(name);
    if (at >= 0)
        return { at, true };
    return { static_cast<int>(entries.size()) - 1, false };
}

void CategoryService::chooseFirstLevel(const QString& id)
{
    CurrentCategory::firstLevelId() = id;
}

void CategoryService::chooseType(const QString& id)
{
    CurrentCategory::typeId() = id;
}

std::unique_ptr<CategoryService> CategoryService::forSession()
{
    if (session().isLocal())
        return std::make_unique<LocalCategories>();
    return std::make_unique<RemoteCategories>(session().user);
}
