// Categories, goods with prices and stock, stock-in, in-store bar codes.
#include "ShopEndpoints.h"

#include "LoginPage.h"
#include "PinHash.h"

#include <limits>
#include <random>

namespace shopendpoints {

void registerGoodsEndpoints(EndpointTable& e)
{
    // Lists the top-level categories, those without a parent, in id order.
    e["pconeList"] = [](Context& c) {
        c.account();
        json data = json::array();
        auto q = c.db().prepare("SELECT id, name FROM categories WHERE parent_id IS NULL ORDER BY id");
        while (q.step())
            data.push_back({ { "id", q.integer(0) }, { "name", q.text(1) } });
        c.ok();
        c.reply["data"] = data;
    };
    e["pctwoList"] = [](Context& c) {
        c.account();
        // pid must parse as a whole number or the request gets 400. A pid with no children gives
        // an empty list, not a refusal.
        const std::string pidText = c.need("pid");
        auto pid = parseWholeNumber(pidText);
        if (!pid)
            refuse("400", "pid 必须是整数: " + pidText);
        json data = json::array();
        auto q = c.db().prepare("SELECT id, name FROM categories WHERE parent_id = ? ORDER BY id");
        q.bind(1, *pid);
        while (q.step())
            data.push_back({ { "id", q.integer(0) }, { "name", q.text(1) } });
        c.ok();
        c.reply["data"] = data;
    };
    e["pcList"] = [](Context& c) {
        c.account(Admin | Purchase);
        const std::string code = c.need("bar_code");
        // The inner join drops goods whose type_id names no category, so they get 401 like missing
        // goods. The left join keeps goods whose category has no parent.
        auto q = c.db().prepare("SELECT one.id, one.name, two.id, two.name FROM goods g "
                                "JOIN categories two ON two.id = g.type_id "
                                "LEFT JOIN categories one ON one.id = two.parent_id WHERE g.bar_code = ?");
        q.bind(1, code);
        if (!q.step())
            refuse("401", "商品不存在");
        c.ok();
        c.reply["onelist"] = { { "id", q.integer(0) }, { "name", q.text(1) } };
        c.reply["twolist"] = { { "pid", q.integer(2) }, { "name", q.text(3) } };
    };
    e["pcBarSearch"] = [](Context& c) {
        c.account();
        const std::string code = c.need("bar_code");
        c.optional("tdsourcetag");
        auto q = c.db().prepare("SELECT name, price, vip_price, in_price, stock, unit FROM goods WHERE bar_code = ?");
        q.bind(1, code);
        if (!q.step())
            refuse("401", "商品不存在");
        c.ok();
        // Amounts are formatted with money::format. A null member price is sent as "no".
        c.reply["data"] = { { "bar_code", code }, { "name", q.text(0) }, { "price", money::format(q.integer(1)) },
            { "vip_price", q.isNull(2) ? std::string("no") : money::format(q.integer(2)) },
            { "in_price", money::format(q.integer(3)) }, { "stock", q.integer(4) }, { "unit", q.text(5) } };
    };
    e["pcGetBarCode"] = [](Context& c) {
        c.account(Admin | Purchase);
        auto& db = c.db();
        std::random_device device;
        std::mt19937_64 gen(device());
        // Ten random digits, zero-padded, follow "2" and attempt % 10. For example, attempt 3
        // drawing 4567 gives "230000004567" (12 characters) to ean13.
        std::uniform_int_distribution<std::uint64_t> pick(0, 9999999999ULL);
        DbTransaction tx(db);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // "20".."29" are the in-store prefixes of EAN-13: never a manufacturer's code.
            std::string digits = std::to_string(pick(gen));
            const std::string code
                = ean13("2" + std::to_string(attempt % 10) + std::string(10 - digits.size(), '0') + digits);
            // A code counts as taken if it is on goods or was issued before. Recording it in
            // issued_codes keeps it from being handed out again before the goods are added. After
            // 100 taken codes the request gets 500.
            auto used = db.prepare("SELECT 1 FROM goods WHERE bar_code = ?1 UNION ALL "
                                   "SELECT 1 FROM issued_codes WHERE bar_code = ?1");
            used.bind(1, code);
            if (used.step())
                continue;
            db.prepare("INSERT INTO issued_codes(bar_code, at_ms) VALUES(?, ?)").bind(1, code).bind(2, c.now).run();
            tx.commit();
            c.ok();
            c.reply["bar_code"] = code;
            return;
        }
        refuse("500", "无法生成新的条码");
    };
    e["pcAddGoods"] = [](Context& c) {
        const Account acc = c.account(Admin | Purchase);
        const std::string code = c.need("bar_code");
        if (!validCode(code))
            refuse("400", "条码格式错误: " + code);
        // The name may be empty. An empty name keeps an existing goods' name, and for new goods it
        // is refused further down.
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
        // The stock field is the quantity brought in, from 1 to 1,000,000, not the new stock
        // level.
        if (!quantity || *quantity <= 0 || *quantity > 1000000)
            refuse("400", "入库数量必须是 1 到 1000000 的整数: " + stockText);
        std::optional<std::int64_t> vipPrice;
        // "1" requires vip_price, and "0" or an absent is_vip leaves vipPrice empty. Any other
        // value is refused.
        if (auto isVip = c.optional("is_vip")) {
            if (*isVip == "1")
                vipPrice = c.needMoney("vip_price");
            else if (*isVip != "0")
                refuse("400", "is_vip 只能是 0 或 1");
        }
        // Bounded so that sale totals and purchase sums stay exact (see sumMoney).
        if (inPrice > kMaxPrice || price > kMaxPrice || (vipPrice && *vipPrice > kMaxPrice)
            || static_cast<Int128>(inPrice) * *quantity > kMaxSaleTotal)
            refuse("400", "金额超出范围");
        auto& db = c.db();
        DbTransaction tx(db);
        // Two stock-ins of the same new goods at once: the second finds the goods added.
        db.lockName("goods " + code);
        {
            // Goods may only be filed under a category that has a parent.
            auto q = db.prepare("SELECT 1 FROM categories WHERE id = ? AND parent_id IS NOT NULL");
            q.bind(1, *typeId);
            if (!q.step())
                refuse("400", "商品类型不存在: " + typeText);
        }
        // Builds the text the audit compares and records: name, purchase price, price and member
        // price.
        auto describe = [](const std::string& goodsName, std::int64_t in, std::int64_t sale,
                            const std::optional<std::int64_t>& member) {
            return goodsName + ", purchase price " + money::format(in) + ", price " + money::format(sale)
                + ", member price " + priceText(member);
        };
        bool exists = false;
        std::string before, keptName = name;
        {
            auto q = db.prepare("SELECT name, in_price, price, vip_price FROM goods WHERE bar_code = ?");
            q.bind(1, code);
            exists = q.step();
            if (exists) {
                before = describe(q.text(0), q.integer(1), q.integer(2),
                    q.isNull(3) ? std::nullopt : std::optional<std::int64_t>(q.integer(3)));
                if (name.empty())
                    keptName = q.text(0);
            }
        }
        const std::string after = describe(keptName, inPrice, price, vipPrice);
        // New goods get "goods added". Existing goods get "goods changed" only if their described
        // fields differ, recorded as before -> after. Every stock-in also gets a "stock in"
        // record, for example "5 at 1.50".
        if (!exists)
            audit::record(db, c.now, acc.phone, "goods added", code, after);
        else if (after != before)
            audit::record(db, c.now, acc.phone, "goods changed", code, before + " -> " + after);
        audit::record(
            db, c.now, acc.phone, "stock in", code, std::to_string(*quantity) + " at " + money::format(inPrice));
        if (exists) {
            // ?1 is compared with '' so an empty name keeps the stored one. Every other field is
            // replaced, and stock grows by the quantity.
            db.prepare("UPDATE goods SET name = CASE WHEN ?1 = '' THEN name ELSE ?1 END, type_id = ?2, unit = ?3, "
                       "in_price = ?4, price = ?5, vip_price = ?6, stock = stock + ?7 WHERE bar_code = ?8")
                .bind(1, name)
                .bind(2, *typeId)
                .bind(3, unit)
                .bind(4, inPrice)
                .bind(5, price)
                .bind(6, vipPrice)
                .bind(7, *quantity)
                .bind(8, code)
                .run();
        } else {
            // The name check for new goods comes after the audit records, inside the same
            // uncommitted transaction.
            if (name.empty())
                refuse("400", "新商品需要填写名称");
            db.prepare("INSERT INTO goods(bar_code, name, type_id, unit, in_price, price, vip_price, stock) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
                .bind(1, code)
                .bind(2, name)
                .bind(3, *typeId)
                .bind(4, unit)
                .bind(5, inPrice)
                .bind(6, price)
                .bind(7, vipPrice)
                .bind(8, *quantity)
                .run();
        }
        // One stock_ins row per request, with the quantity, purchase price, account and time.
        db.prepare("INSERT INTO stock_ins(bar_code, quantity, in_price, account, at_ms) VALUES(?, ?, ?, ?, ?)")
            .bind(1, code)
            .bind(2, *quantity)
            .bind(3, inPrice)
            .bind(4, acc.phone)
            .bind(5, c.now)
            .run();
        std::int64_t stock = 0;
        {
            // Stock is read back after the change, so the reply holds the total. For example, 100
            // in stock plus 5 brought in gives 105.
            auto q = db.prepare("SELECT stock FROM goods WHERE bar_code = ?");
            q.bind(1, code);
            q.step();
            stock = q.integer(0);
        }
        tx.commit();
        // The message tells an addition to existing goods apart from new goods.
        c.ok(exists ? "库存已增加" : "商品已入库");
        c.reply["data"] = { { "bar_code", code }, { "stock", stock } };
    };
}

} // namespace shopendpoints
