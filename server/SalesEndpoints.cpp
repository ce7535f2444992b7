// Sales (stock out, points credited) and payments.
#include "ShopEndpoints.h"

#include <limits>

namespace shopendpoints {

void registerSalesEndpoints(EndpointTable& e)
{
    e["pcPayOutStock"] = [](Context& c) {
        const auto key = c.idempotencyKey();
        const Account acc = c.seller();
        const std::string desc = c.need("orderdesc", 20000);
        const std::int64_t total = c.needMoney("allprice");
        if (total > kMaxSaleTotal)
            refuse("400", "订单金额超出范围");
        const std::string vip = c.optional("viphone").value_or("");
        // "code x quantity" lines joined by "*": parse all before writing anything.
        std::vector<std::pair<std::string, std::int64_t>> lines;
        size_t start = 0;
        while (start <= desc.size()) {
            size_t end = desc.find('*', start);
            if (end == std::string::npos)
                end = desc.size();
            const std::string item = desc.substr(start, end - start);
            const size_t x = item.rfind('x');
            if (x == std::string::npos)
                refuse("400", "订单描述格式错误: " + item);
            const std::string code = item.substr(0, x);
            const auto qty = parseWholeNumber(item.substr(x + 1));
            if (!validCode(code) || !qty || *qty <= 0 || *qty > 100000)
                refuse("400", "订单描述格式错误: " + item);
            lines.emplace_back(code, *qty);
            if (lines.size() > 1000)
                refuse("400", "订单行过多");
            start = end + 1;
        }
        auto& db = c.db();
        if (key)
            c.pruneKeys(db);
        DbTransaction tx(db);
        // Checked inside the write transaction: of two requests with the same key (on
        // this instance or another one on the same database), the second waits for the
        // first to commit and then finds its key.
        if (key) {
            db.lockName("pcPayOutStock " + *key);
            if (auto seen = idempotency::find(db, "pcPayOutStock", *key)) {
                if (seen->account != acc.phone)
                    refuse("409", "请求冲突");
                c.storedBody = seen->reply;
                return;
            }
        }
        const bool member = !vip.empty() && members::points(db, vip).has_value();
        // The total must agree with the server's prices: the sum of the lines it knows,
        // at member prices for a member, exactly; with lines it does not know (no-code
        // goods, priced at the till) at least that sum. A member gone since the till read
        // it may still have been given member prices.
        std::vector<std::string> names;
        Int128 atPrice = 0, atMemberPrice = 0;
        bool unknownLines = false;
        for (const auto& [code, qty] : lines) {
            // No-code lines are priced at the till, even in a shop whose goods once took their code.
            const auto g = code == kNoCodeBarcode ? std::nullopt : goods::find(db, code);
            if (!g) {
                unknownLines = true;
                names.emplace_back();
                continue;
            }
            names.push_back(g->name);
            atPrice += static_cast<Int128>(g->price) * qty;
            atMemberPrice += static_cast<Int128>(g->vipPrice.value_or(g->price)) * qty;
        }
        auto agrees = [&](Int128 known) { return unknownLines ? total >= known : total == known; };
        const bool agreed = member ? agrees(atMemberPrice) : agrees(atPrice) || (!vip.empty() && agrees(atMemberPrice));
        if (!agreed) {
            const auto known = static_cast<std::int64_t>(
                std::min<Int128>(member ? atMemberPrice : atPrice, std::numeric_limits<std::int64_t>::max()));
            refuse("400", "订单金额与商品价格不符",
                "allprice " + money::format(total) + ", the known lines come to " + money::format(known)
                    + (unknownLines ? " and more" : ""));
        }
        // One point per whole yuan paid by a member.
        const std::int64_t points = member ? total / money::kUnit : 0;
        const std::int64_t orderId = sales::record(db, { acc.phone, vip, total, points, desc, c.now });
        if (acc.phone != c.sessionPhone)
            audit::record(db, c.now, c.sessionPhone, "sale delivered for another account", std::to_string(orderId),
                "recorded for " + acc.phone + ", total " + money::format(total));
        // Relative updates inside the write transaction: two tills selling the same goods
        // at once both count. The rows are taken in the order of their codes, so that two
        // sales of the same goods on a shared database wait for each other, never in a circle.
        std::map<std::string, std::int64_t> sold;
        for (const auto& [code, qty] : lines)
            sold[code] += qty;
        for (const auto& [code, qty] : sold)
            if (code != kNoCodeBarcode)
                goods::takeStock(db, code, qty);
        for (size_t i = 0; i < lines.size(); ++i)
            sales::recordLine(db, orderId, lines[i].first, names[i], lines[i].second);
        const std::int64_t balance = member ? members::credit(db, vip, points) : 0;
        c.ok(vip.empty() || member ? "销售已记录" : "销售已记录; 会员不存在, 未积分");
        c.reply["data"] = { { "order_id", orderId }, { "points_added", points } };
        if (member)
            c.reply["data"]["member_points"] = balance;
        // The key and the sale are committed together: after a crash both are there or neither.
        if (key)
            idempotency::record(db, "pcPayOutStock", *key, acc.phone, c.body(), c.now);
        tx.commit();
    };
    e["pcGoPay"] = [](Context& c) {
        const auto saleId = c.idempotencyKey();
        const Account acc = c.account(Admin | Sell);
        const std::int64_t fee = c.needMoney("total_feel");
        if (fee <= 0)
            refuse("400", "支付金额必须大于 0");
        if (fee > kMaxSaleTotal)
            refuse("400", "支付金额超出范围");
        const std::string code = c.need("auth_code");
        if (!allDigits(code) || code.size() < 10 || code.size() > 32)
            refuse("400", "付款码必须是 10 到 32 位数字");
        auto& db = c.db();
        DbTransaction tx(db);
        if (saleId)
            db.lockName("pcGoPay " + *saleId);
        std::string orderNo;
        std::int64_t orderFee = fee;
        // With the sale's key a customer is charged once per sale: a repeat gets the
        // payment it made before, a paid sale is not charged again, and a new code
        // replaces a pending one only after that one is cancelled.
        if (saleId) {
            const auto payments = c.payments().ofSale(db, *saleId, c.now);
            for (const auto& p : payments)
                if (p.account != acc.phone)
                    refuse("409", "请求冲突");
            const std::string hash = SandboxPayProvider::codeHash(*saleId, code);
            const SandboxPayProvider::Payment* answer = nullptr;
            for (const auto& p : payments)
                if (!answer && p.state == SandboxPayProvider::State::Paid)
                    answer = &p;
            for (const auto& p : payments)
                if (!answer && p.codeHash == hash)
                    answer = &p;
            for (const auto& p : payments) {
                if (answer || p.state != SandboxPayProvider::State::Pending)
                    continue;
                // Paid in the meantime: that payment is the sale's, nothing new is charged.
                if (!c.payments().cancel(db, p.outTradeNo, c.now)
                    && c.payments().state(db, p.outTradeNo, c.now) == SandboxPayProvider::State::Paid)
                    answer = &p;
            }
            if (answer) {
                orderNo = answer->outTradeNo;
                orderFee = answer->totalFee;
            }
        }
        if (orderNo.empty())
            orderNo = c.payments().submit(db, acc.phone, code, fee, c.now, saleId.value_or(""));
        tx.commit();
        c.ok(orderNo);
        c.reply["data"]
            = { { "out_trade_no", orderNo }, { "total_fee", money::format(orderFee) }, { "sandbox", true } };
    };
    e["pcQueryOrder"] = [](Context& c) {
        c.account(Admin | Sell);
        // An order number, or the id of the sale the payments were made for.
        const std::string orderNo = c.need("out_trade_no");
        auto& db = c.db();
        auto state = c.payments().state(db, orderNo, c.now);
        if (state == SandboxPayProvider::State::Unknown && idempotency::validKey(orderNo))
            state = c.payments().saleState(db, orderNo, c.now);
        switch (state) {
        case SandboxPayProvider::State::Paid:
            c.ok("支付成功");
            return;
        case SandboxPayProvider::State::Pending:
            refuse("202", "等待付款");
        case SandboxPayProvider::State::Declined:
            refuse("402", "付款被拒绝");
        case SandboxPayProvider::State::Cancelled:
            refuse("402", "付款已撤销");
        case SandboxPayProvider::State::Unknown:
            refuse("401", "订单不存在");
        }
    };
}

} // namespace shopendpoints
