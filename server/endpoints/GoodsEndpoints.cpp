// Categories, goods with prices and stock, stock-in, in-store bar codes.
#include "Endpoints.h"

#include <random>

namespace shopendpoints {

namespace {
    // The most goods one answer of pcGoodsSync holds (about 100 bytes each).
    constexpr std::int64_t kGoodsPage = 2000;

    void topCategories(Context& c)
    {
        c.account();
        json data = json::array();
        for (const auto& category : goods::topCategories(c.db()))
            data.push_back({ { "id", category.id }, { "name", category.name } });
        c.ok();
        c.reply["data"] = data;
    }

    void subcategories(Context& c)
    {
        c.account();
        const std::string pidText = c.need("pid");
        auto pid = parseWholeNumber(pidText);
        if (!pid)
            refuse("400", "pid 必须是整数: " + pidText);
        json data = json::array();
        for (const auto& category : goods::subcategories(c.db(), *pid))
            data.push_back({ { "id", category.id }, { "name", category.name } });
        c.ok();
        c.reply["data"] = data;
    }

    void placementOfGoods(Context& c)
    {
        c.account(Admin | Purchase);
        const std::string code = c.need("bar_code");
        const auto placement = goods::placement(c.db(), code);
        if (!placement)
            refuse("401", "商品不存在");
        c.ok();
        c.reply["onelist"] = { { "id", placement->top.id }, { "name", placement->top.name } };
        c.reply["twolist"] = { { "pid", placement->sub.id }, { "name", placement->sub.name } };
    }

    // ahead: the goods of the request's bar_code, sent with the session's statement.
    void searchByCode(Context& c, DbLater<std::optional<goods::Goods>>* ahead)
    {
        c.account();
        const std::string code = c.need("bar_code");
        c.optional("tdsourcetag");
        const auto g = ahead ? ahead->get() : goods::find(c.db(), code);
        if (!g)
            refuse("401", "商品不存在");
        c.ok();
        c.reply["data"] = { { "bar_code", code }, { "name", g->name }, { "price", money::format(g->price) },
            { "vip_price", money::priceText(g->vipPrice) }, { "in_price", money::format(g->inPrice) },
            { "stock", g->stock }, { "unit", g->unit } };
    }

    // The goods a till keeps, changed after the version it holds, oldest first and a page
    // at a time: `next` is the `since` of the next page while `more` is true, else the
    // version the till then holds. A till holding a version this shop never reached (a
    // database put back from a backup) is sent everything again, with `reset`.
    void changedGoods(Context& c)
    {
        c.account(Admin | Sell);
        c.optional("shop_id");
        const std::string sinceText = c.need("since");
        const auto since = parseWholeNumber(sinceText);
        if (!since || *since < 0)
            refuse("400", "since 必须是非负整数: " + sinceText);
        std::int64_t limit = kGoodsPage;
        if (const auto limitText = c.optional("limit")) {
            const auto asked = parseWholeNumber(*limitText);
            if (!asked || *asked < 1 || *asked > kGoodsPage)
                refuse("400", "limit 必须是 1 到 " + std::to_string(kGoodsPage) + " 的整数: " + *limitText);
            limit = *asked;
        }
        auto& db = c.db();
        // Read first: changes committed after it wait for the next request.
        const std::int64_t current = goods::version(db);
        const bool reset = *since > current;
        auto changes = goods::changedSince(db, reset ? 0 : *since, current, limit + 1);
        const bool more = static_cast<std::int64_t>(changes.size()) > limit;
        if (more)
            changes.pop_back();
        json data = json::array();
        for (const auto& g : changes)
            data.push_back({ { "bar_code", g.barCode }, { "name", g.name }, { "price", money::format(g.price) },
                { "vip_price", money::priceText(g.vipPrice) }, { "unit", g.unit }, { "version", g.version },
                { "deleted", g.removed } });
        c.ok();
        c.reply["data"] = data;
        c.reply["version"] = current;
        c.reply["next"] = more ? changes.back().version : current;
        c.reply["more"] = more;
        if (reset)
            c.reply["reset"] = true;
    }

    void newInStoreCode(Context& c)
    {
        c.account(Admin | Purchase);
        auto& db = c.db();
        std::random_device device;
        std::mt19937_64 gen(device());
        std::uniform_int_distribution<std::uint64_t> pick(0, 9999999999ULL);
        DbTransaction tx(db);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // "20".."29" are the in-store prefixes of EAN-13: never a manufacturer's code.
            std::string digits = std::to_string(pick(gen));
            const std::string code
                = goodscodes::ean13("2" + std::to_string(attempt % 10) + std::string(10 - digits.size(), '0') + digits);
            if (goods::codeTaken(db, code))
                continue;
            goods::issueCode(db, code, c.now);
            tx.commit();
            c.ok();
            c.reply["bar_code"] = code;
            return;
        }
        refuse("500", "无法生成新的条码");
    }

    void stockIn(Context& c)
    {
        const Account acc = c.account(Admin | Purchase);
        const std::string code = c.need("bar_code");
        if (!goodscodes::validCode(code))
            refuse("400", "条码格式错误: " + code);
        if (code == kNoCodeBarcode)
            refuse("400", "条码 " + code + " 留给无码商品");
        const std::string name = c.need("name", 60);
        const std::string typeText = c.need("TypeId");
        const auto typeId = parseWholeNumber(typeText);
        if (!typeId)
            refuse("400", "TypeId 必须是整数: " + typeText);
        const std::int64_t inPrice = c.needMoney("in_price");
        const std::int64_t price = c.needMoney("price");
        const std::string unit = c.need("unit", 10);
        const std::string stockText = c.need("stock");
        const auto quantity = parseWholeNumber(stockText);
        if (!quantity || *quantity <= 0 || *quantity > 1000000)
            refuse("400", "入库数量必须是 1 到 1000000 的整数: " + stockText);
        std::optional<std::int64_t> vipPrice;
        if (auto isVip = c.optional("is_vip")) {
            if (*isVip == "1")
                vipPrice = c.needMoney("vip_price");
            else if (*isVip != "0")
                refuse("400", "is_vip 只能是 0 或 1");
        }
        // Bounded so that sale totals and purchase sums stay exact (see moneyText).
        if (inPrice > kMaxPrice || price > kMaxPrice || (vipPrice && *vipPrice > kMaxPrice)
            || static_cast<Int128>(inPrice) * *quantity > kMaxSaleTotal)
            refuse("400", "金额超出范围");
        // A stock-in sent again after its reply was lost, with its Idempotency-Key, counts once:
        // the repeat gets the first reply. What makes the stock-in: a key used again must come
        // with the same one.
        const auto write = c.keyedWrite("pcAddGoods",
            "code=" + code + "\nname=" + name + "\ntype=" + std::to_string(*typeId) + "\nin=" + money::format(inPrice)
                + "\nprice=" + money::format(price) + "\nvip=" + money::priceText(vipPrice) + "\nunit=" + unit
                + "\nquantity=" + std::to_string(*quantity));
        auto& db = c.db();
        DbTransaction tx(db);
        if (c.answeredBefore(db, acc, write))
            return;
        // Two stock-ins of the same new goods at once: the second finds the goods added.
        db.lockName("goods " + code);
        if (!goods::isSubcategory(db, *typeId))
            refuse("400", "商品类型不存在: " + typeText);
        auto describe = [](const goods::Goods& g) {
            return g.name + ", purchase price " + money::format(g.inPrice) + ", price " + money::format(g.price)
                + ", member price " + money::priceText(g.vipPrice);
        };
        goods::Goods details { code, name, *typeId, unit, inPrice, price, vipPrice, *quantity };
        const auto known = goods::find(db, code);
        const bool exists = known.has_value();
        const std::string before = exists ? describe(*known) : std::string();
        if (exists && name.empty())
            details.name = known->name;
        const std::string after = describe(details);
        if (!exists)
            audit::record(db, c.now, acc.phone, "goods added", code, after);
        else if (after != before)
            audit::record(db, c.now, acc.phone, "goods changed", code, before + " -> " + after);
        audit::record(
            db, c.now, acc.phone, "stock in", code, std::to_string(*quantity) + " at " + money::format(inPrice));
        if (exists) {
            goods::restock(db, details, *quantity);
        } else {
            if (name.empty())
                refuse("400", "新商品需要填写名称");
            goods::add(db, details);
        }
        goods::noteChange(db, known, details);
        goods::recordStockIn(db, code, *quantity, inPrice, acc.phone, c.now);
        const std::int64_t stock = goods::stock(db, code);
        c.ok(exists ? "库存已增加" : "商品已入库");
        c.reply["data"] = { { "bar_code", code }, { "stock", stock } };
        c.keepAnswer(db, acc, write);
        tx.commit();
    }
}

void registerGoodsEndpoints(EndpointTable& e)
{
    e["pconeList"] = topCategories;
    e["pctwoList"] = subcategories;
    e["pcList"] = placementOfGoods;
    e["pcBarSearch"] = [](Context& c) { searchByCode(c, nullptr); };
    e["pcGetBarCode"] = newInStoreCode;
    e["pcAddGoods"] = stockIn;
    e["pcGoodsSync"] = changedGoods;
}

void registerGoodsReadAheads(ReadAheadTable& r)
{
    r["pcBarSearch"] = [](Context& c) -> std::function<void(Context&)> {
        std::optional<std::string> code;
        try {
            code = c.optional("bar_code");
        } catch (const Refusal&) {
            // Refused by the endpoint itself, after the session.
        }
        if (!code)
            return {};
        auto found = std::make_shared<DbLater<std::optional<goods::Goods>>>(goods::findLater(c.db(), *code));
        return [found](Context& c) { searchByCode(c, found.get()); };
    };
}

} // namespace shopendpoints
