// Sales (stock out, points credited) and payments.
#include "Endpoints.h"

#include "JournalStore.h"
#include "PinHash.h"
#include "RefundRules.h"

#include <limits>

namespace shopendpoints {

namespace {
    // A sale's payments are charged and called off under one lock: a charge and a cancel
    // of one sale never interleave, on this instance or another on the same database.
    std::string saleLock(const std::string& saleId)
    {
        return paymentLock(saleId);
    }

    // A refusal for the owner to see: only the audit entry is kept, so nothing else may
    // have been written in the transaction.
    [[noreturn]] void refuseAudited(Db& db, DbTransaction& tx, const Context& c, const std::string& action,
        const std::string& subject, const std::string& details, const std::string& status, const std::string& msg)
    {
        audit::record(db, c.now, c.sessionPhone, action, subject, details);
        tx.commit();
        refuse(status, msg, action + " " + subject + ": " + details);
    }

    json paymentData(const std::string& state, const SandboxPayProvider::Payment* p)
    {
        json data = { { "state", state } };
        if (p) {
            data["out_trade_no"] = p->outTradeNo;
            data["total_fee"] = money::format(p->totalFee);
        }
        return data;
    }

    // The goods version a till priced a sale from (X-Goods-Version), when it says.
    std::optional<std::int64_t> goodsVersionOf(const Context& c)
    {
        const auto range = c.headers.equal_range("x-goods-version");
        if (range.first == range.second)
            return std::nullopt;
        const auto version = parseWholeNumber(range.first->second);
        if (std::next(range.first) != range.second || !version || *version < 0)
            refuse("400", "商品版本无效");
        return version;
    }

    // The prices the goods may be sold at by a till that knew them at the version: the
    // current one always.
    std::vector<salerules::PricePoint> pricesSince(
        const goods::Goods& g, const std::vector<goods::PriceChange>& changes, std::int64_t version)
    {
        std::vector<salerules::PricePoint> history;
        for (const auto& p : changes)
            history.push_back({ p.version, p.price, p.vipPrice });
        auto prices = salerules::acceptablePrices(history, version);
        prices.push_back({ std::numeric_limits<std::int64_t>::max(), g.price, g.vipPrice });
        return prices;
    }

    void recordSale(Context& c)
    {
        const auto key = c.idempotencyKey();
        const auto till = c.tillId();
        const Account acc = c.seller();
        const std::string desc = c.need("orderdesc", 20000);
        const std::int64_t total = c.needMoney("allprice");
        if (total > kMaxSaleTotal)
            refuse("400", "订单金额超出范围");
        const std::string vip = c.optional("viphone").value_or("");
        const std::optional<std::int64_t> goodsVersion = goodsVersionOf(c);
        // Parsed whole before anything is written.
        const salerules::Order order = salerules::parseOrder(desc);
        if (!order.refusal.empty())
            refuse("400", order.refusal);
        const auto& lines = order.lines;
        // What makes the sale: a key used again must come with the same lines, total and
        // member (the session and the way the amount is written do not count).
        const std::string requestHash
            = pinhash::sha256Hex("orderdesc=" + desc + "\nallprice=" + money::format(total) + "\nviphone=" + vip);
        auto& db = c.db();
        if (key)
            c.pruneKeys(db);
        DbTransaction tx(db);
        // Checked inside the write transaction: of two requests with the same key (on
        // this instance or another one on the same database), the second waits for the
        // first to commit and then finds its key.
        std::optional<DbLater<std::optional<idempotency::Entry>>> seenLater;
        if (key) {
            db.lockName("pcPayOutStock " + *key);
            seenLater.emplace(idempotency::findLater(db, "pcPayOutStock", *key));
        }
        // Everything the sale reads goes out with the key's lookup, in one round trip to a
        // database server; what it found is looked at in the order of the checks below.
        // The till's open shift is locked with it: a close of that shift waits for the sale.
        std::optional<DbLater<std::optional<shifts::OpenShift>>> shiftLater;
        if (till)
            shiftLater.emplace(shifts::openOfTillLater(db, *till));
        std::optional<DbLater<std::optional<std::int64_t>>> memberLater;
        if (!vip.empty())
            memberLater.emplace(members::pointsLater(db, vip));
        std::optional<DbLater<std::vector<payments::Payment>>> paymentsLater;
        if (key)
            paymentsLater.emplace(payments::ofSaleLater(db, *key));
        std::vector<std::optional<DbLater<std::optional<goods::Goods>>>> goodsLater(lines.size());
        std::vector<std::optional<DbLater<std::vector<goods::PriceChange>>>> historyLater(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].code == kNoCodeBarcode)
                continue;
            goodsLater[i].emplace(goods::findLater(db, lines[i].code));
            if (goodsVersion)
                historyLater[i].emplace(goods::priceHistoryLater(db, lines[i].code));
        }
        if (seenLater && c.answeredBefore(seenLater->get(), acc.phone, requestHash, "pcPayOutStock key " + *key))
            return;
        const bool member = memberLater && memberLater->get().has_value();
        // The total must agree with the server's prices (see salerules::agreedGoodsPart). Any
        // code but the no-code one must be goods of the shop.
        std::vector<std::string> names;
        salerules::GoodsSum sum;
        std::vector<salerules::PricedLine> priced;
        std::vector<refundrules::SoldLine> sold; // the prices each line may have been charged at
        for (size_t i = 0; i < lines.size(); ++i) {
            const auto& line = lines[i];
            if (line.code == kNoCodeBarcode) {
                sum.addTillPriced();
                names.push_back(goodscodes::kNoCodeName);
                sold.push_back({ {}, line.quantity });
                continue;
            }
            const auto& g = goodsLater[i]->get();
            if (!g)
                refuse("400", "商品不存在", "pcPayOutStock with unknown code " + line.code);
            names.push_back(g->name);
            sum.add(g->price, g->vipPrice, line.quantity);
            if (goodsVersion)
                priced.push_back({ pricesSince(*g, historyLater[i]->get(), *goodsVersion), line.quantity });
            // The current price first: a sale that agrees with it was charged it.
            sold.push_back({ { { 0, g->price, g->vipPrice } }, line.quantity });
            if (goodsVersion)
                for (const auto& p : priced.back().prices)
                    sold.back().prices.push_back(p);
        }
        const bool tillPriced = sum.tillPriced;
        // A till that priced the sale from its copy of the goods at a version sold at
        // the prices of that version or later ones.
        const std::optional<Int128> known = goodsVersion
            ? salerules::agreedGoodsPart(total, priced, tillPriced, member, !vip.empty())
            : salerules::agreedGoodsPart(total, sum, member, !vip.empty());
        if (!known)
            refuse("400", "订单金额与商品价格不符",
                "allprice " + money::format(total) + ", the goods come to "
                    + money::format(salerules::expectedGoodsPart(sum, member)) + (tillPriced ? " and more" : ""));
        // What the till priced itself: the rest of the total. Above the shop's limit only
        // the owner's session sells it; every such sale, taken or refused, is in the audit.
        const std::int64_t tillAmount = salerules::tillPricedAmount(total, *known, tillPriced);
        if (tillAmount > c.options().maxTillPriced) {
            const auto& own = c.sessionAccount;
            if (!own || own->admin != 1)
                refuseAudited(db, tx, c, "till-priced sale refused", acc.phone,
                    "till-priced " + money::format(tillAmount) + " of " + money::format(total) + ", limit "
                        + money::format(c.options().maxTillPriced),
                    "403",
                    "无码商品金额超过每笔 " + money::format(c.options().maxTillPriced) + " 元的限额,需店主登录后收款");
        }
        // The till's shift before any goods' row: the order in which a refund and a close
        // take them too, so that none of them waits for another in a circle.
        std::optional<shifts::OpenShift> shift;
        if (till)
            shift = shiftOfTill(c, db, *till, shiftLater->get(), "by a sale");
        // Recorded when it was made, within the till's shift; without a shift, now.
        const std::int64_t at = shift ? c.madeAt(shift->openedMs) : c.now;
        // A phone that is no member gets no points and does not become one.
        const std::int64_t points = salerules::pointsFor(total, member);
        // Relative updates inside the write transaction: two tills selling the same goods
        // at once both count. The rows are taken in the order of their codes, then the
        // member's, so that two sales of the same goods on a shared database wait for each
        // other, never in a circle. They go out with the order, in one round trip.
        std::map<std::string, std::int64_t> taken;
        for (const auto& line : lines)
            taken[line.code] += line.quantity;
        for (const auto& [code, qty] : taken)
            if (code != kNoCodeBarcode)
                goods::takeStock(db, code, qty);
        std::optional<DbLater<std::int64_t>> balanceLater;
        if (member)
            balanceLater.emplace(members::creditLater(db, vip, points));
        // Paid by WeChat when a payment code of this sale was charged.
        const bool weChat
            = paymentsLater && c.payments().saleState(paymentsLater->get(), c.now) == SandboxPayProvider::State::Paid;
        const std::int64_t orderId = sales::record(db,
            { acc.phone, member ? vip : std::string(), total, points, desc, at, weChat ? "微信" : "现金",
                key.value_or(""), shift ? std::optional<std::int64_t>(shift->id) : std::nullopt });
        const std::int64_t balance = balanceLater ? balanceLater->get() : 0;
        // The rest needs the order's number and goes out with the COMMIT.
        if (acc.phone != c.sessionPhone)
            audit::record(db, c.now, c.sessionPhone, "sale delivered for another account", std::to_string(orderId),
                "recorded for " + acc.phone + ", total " + money::format(total));
        if (tillPriced)
            audit::record(db, c.now, c.sessionPhone, "till-priced sale", std::to_string(orderId),
                "till-priced " + money::format(tillAmount) + " of " + money::format(total) + ", sold by " + acc.phone
                    + (member ? ", member " + vip : std::string()));
        // Each line with what it cost the customer, for reprints and refunds.
        const bool atMemberPrice = member || (!vip.empty() && !refundrules::chargedLines(sold, total, *known, false));
        const auto charged = refundrules::chargedLines(sold, total, *known, atMemberPrice);
        for (size_t i = 0; i < lines.size(); ++i) {
            sales::Line line { int(i + 1), lines[i].code, names[i], lines[i].quantity, {}, {}, 0 };
            if (charged) {
                if (charged->prices[i]) {
                    line.price = charged->prices[i]->price;
                    line.vipPrice = charged->prices[i]->memberPrice;
                }
                line.amount = charged->amounts[i];
            }
            sales::recordLine(db, orderId, line);
        }
        c.ok("销售已记录");
        c.reply["data"] = { { "order_id", orderId }, { "points_added", points } };
        if (member)
            c.reply["data"]["member_points"] = balance;
        if (!vip.empty() && !member) {
            c.reply["data"]["member_known"] = false;
            c.reply["data"]["member_note"] = "会员不存在,未积分";
        }
        if (tillPriced)
            c.reply["data"]["till_priced"] = money::format(tillAmount);
        // The key and the sale are committed together: after a crash both are there or neither.
        if (key)
            idempotency::record(db, "pcPayOutStock", *key, acc.phone, c.body(), requestHash, c.now);
        tx.commit();
    }

    void chargePaymentCode(Context& c)
    {
        const auto saleId = c.idempotencyKey();
        const Account acc = c.account(Admin | Sell);
        const std::int64_t fee = c.needMoney("total_feel");
        if (fee <= 0)
            refuse("400", "支付金额必须大于 0");
        if (fee > kMaxSaleTotal)
            refuse("400", "支付金额超出范围");
        const std::string code = c.need("auth_code");
        if (!shoptext::allDigits(code) || code.size() < 10 || code.size() > 32)
            refuse("400", "付款码必须是 10 到 32 位数字");
        auto& db = c.db();
        DbTransaction tx(db);
        if (saleId)
            db.lockName(saleLock(*saleId));
        std::string orderNo;
        std::int64_t orderFee = fee;
        // With the sale's key a customer is charged once per sale: a repeat gets the
        // payment it made before, a paid sale is not charged again, and a new code
        // replaces a pending one only after that one is cancelled. Once the till has
        // called the sale's payment off (it took cash), no code is charged for it.
        if (saleId) {
            if (payments::saleCancelled(db, *saleId))
                refuseAudited(
                    db, tx, c, "payment refused", *saleId, "the sale's payment was called off", "409", "付款已撤销");
            const auto payments = c.payments().ofSale(db, *saleId, c.now);
            for (const auto& p : payments)
                if (p.account != acc.phone)
                    refuse("409", "请求冲突");
            // A sale has one amount: the same sale id with another amount is another request.
            for (const auto& p : payments)
                if (p.totalFee != fee)
                    refuseKeyReuse("pcGoPay of " + money::format(fee) + " for a sale of " + money::format(p.totalFee));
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
    }

    void paymentState(Context& c)
    {
        // A till asks after the charges of sales kept from an earlier login of another
        // account, as it delivers them: under a session that may sell itself.
        c.seller();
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
        case SandboxPayProvider::State::Refunded:
            refuse("402", "付款已退款");
        case SandboxPayProvider::State::Unknown:
            refuse("401", "订单不存在");
        }
    }

    // The till calls a sale's payment off before it takes cash instead: afterwards nothing
    // is or will be charged for the sale, or the payment that completed is named (and with
    // refund=1 given back).
    void cancelPayment(Context& c)
    {
        const Account acc = c.seller();
        const std::string saleId = c.need("out_trade_no");
        const auto refundText = c.optional("refund");
        if (refundText && *refundText != "0" && *refundText != "1")
            refuse("400", "参数错误: refund");
        const bool refund = refundText == "1";
        const std::string by = acc.phone == c.sessionPhone ? acc.phone : acc.phone + " under " + c.sessionPhone;
        auto& db = c.db();
        DbTransaction tx(db);
        const auto keys = c.headers.equal_range("idempotency-key");
        if (keys.first == keys.second || std::next(keys.first) != keys.second || keys.first->second != saleId
            || !idempotency::validKey(saleId))
            refuseAudited(db, tx, c, "payment cancel refused", saleId,
                "out_trade_no is not the request's Idempotency-Key, by " + by, "400", "请求编号与销售编号不符");
        db.lockName(saleLock(saleId));
        const auto payments = c.payments().ofSale(db, saleId, c.now);
        for (const auto& p : payments)
            if (p.account != acc.phone)
                refuseAudited(db, tx, c, "payment cancel refused", saleId, "paid by " + p.account + ", not " + by,
                    "409", "请求冲突");
        using State = SandboxPayProvider::State;
        auto first = [&](State state) -> const SandboxPayProvider::Payment* {
            for (const auto& p : payments)
                if (p.state == state)
                    return &p;
            return nullptr;
        };
        const auto* paid = first(State::Paid);
        if (paid && !refund) {
            c.ok("支付成功");
            c.reply["data"] = paymentData("paid", paid);
            return;
        }
        if (paid || first(State::Refunded)) {
            for (const auto& p : payments) {
                if (p.state != State::Paid)
                    continue;
                // What refunds of goods gave back of it already is not given again.
                const std::int64_t back = p.totalFee - payments::refundedPart(db, p.outTradeNo);
                if (c.payments().refund(db, p.outTradeNo, c.now))
                    audit::record(db, c.now, c.sessionPhone, "payment refunded", p.outTradeNo,
                        "sale " + saleId + ", " + money::format(back) + ", by " + by);
            }
            payments::markSaleCancelled(db, saleId, acc.phone, c.now);
            // The till took the sale's money otherwise: recorded already as paid by WeChat
            // (the charge went through before it was called off), it is a cash sale.
            if (journal::markPaidInCash(db, saleId))
                audit::record(
                    db, c.now, c.sessionPhone, "sale paid in cash", saleId, "its WeChat payment given back, by " + by);
            tx.commit();
            c.ok("付款已退款");
            c.reply["data"] = paymentData("refunded", paid ? paid : first(State::Refunded));
            return;
        }
        int cancelled = 0;
        for (const auto& p : payments)
            if (p.state == State::Pending && c.payments().cancel(db, p.outTradeNo, c.now))
                ++cancelled;
        if (payments::markSaleCancelled(db, saleId, acc.phone, c.now) || cancelled > 0)
            audit::record(db, c.now, c.sessionPhone, "payment cancelled", saleId,
                std::to_string(cancelled) + " pending of " + std::to_string(payments.size()) + " cancelled, by " + by);
        tx.commit();
        c.ok("付款已撤销");
        c.reply["data"] = paymentData("cancelled", nullptr);
    }
}

void registerSalesEndpoints(EndpointTable& e)
{
    e["pcPayOutStock"] = recordSale;
    e["pcGoPay"] = chargePaymentCode;
    e["pcQueryOrder"] = paymentState;
    e["pcCancelPay"] = cancelPayment;
}

} // namespace shopendpoints
