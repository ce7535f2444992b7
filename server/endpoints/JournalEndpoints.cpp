// The journal of sales and refunds, reprints, and refunds with the owner's approval.
#include "Endpoints.h"

#include "JournalStore.h"
#include "LoginPage.h"
#include "PinHash.h"
#include "RefundRules.h"

#include <algorithm>

namespace shopendpoints {

namespace {
    constexpr std::int64_t kPageRows = 50;
    constexpr std::int64_t kGrantLifetimeMs = 24LL * 3600 * 1000;
    constexpr const char* kCash = "现金";
    constexpr const char* kWeChat = "微信";
    constexpr const char* kUnknownNumber = "单号不存在";
    constexpr const char* kBadQuantities = "退货数量无效";

    std::string riqi(std::int64_t ms)
    {
        return shopdates::dayText(ms) + " " + shopdates::timeText(ms);
    }

    std::string paymentOf(const std::string& stored)
    {
        return stored.empty() ? kCash : stored;
    }

    std::string refundNumber(std::int64_t id)
    {
        return "R" + std::to_string(id);
    }

    // A sell account reads the sales of today only; an admin any day's.
    std::int64_t earliestVisible(Context& c, const Account& acc)
    {
        return acc.admin == 1 ? 0 : shopdates::periodStartMs(c.now, shopdates::Period::Day);
    }

    json rowJson(const journal::Row& r)
    {
        std::string status = "退货";
        if (!r.refund)
            status = r.returned == 0 ? "已售" : r.returned >= r.sold ? "全部退货" : "部分退货";
        return { { "kind", r.refund ? "refund" : "sale" },
            { "number", r.refund ? refundNumber(r.id) : std::to_string(r.id) }, { "riqi", riqi(r.atMs) },
            { "cashier", r.account }, { "member", r.member }, { "amount", money::format(r.amount) },
            { "payment", paymentOf(r.payment) }, { "status", status }, { "sale_number", std::to_string(r.orderId) } };
    }

    json rowsJson(const std::vector<journal::Row>& rows)
    {
        json out = json::array();
        for (const auto& r : rows)
            out.push_back(rowJson(r));
        return out;
    }

    // A sale's number as typed: its order id.
    std::optional<std::int64_t> orderNumber(const std::string& text)
    {
        if (text.empty() || text.size() > 18 || !shoptext::allDigits(text))
            return std::nullopt;
        return parseWholeNumber(text);
    }

    // The sale a number names: its order id, or the sale id the till sent it under (a
    // receipt printed while the sale waited at the till carries that).
    std::optional<journal::Sale> saleNamed(Db& db, const std::string& number)
    {
        if (const auto id = orderNumber(number))
            return journal::sale(db, *id);
        if (idempotency::validKey(number))
            for (const std::int64_t id : journal::bySaleId(db, number, 0))
                return journal::sale(db, id);
        return std::nullopt;
    }

    // The sale a number names, visible to the account; refused as unknown otherwise.
    journal::Sale visibleSale(Context& c, Db& db, const Account& acc, const std::string& number)
    {
        const auto sale = saleNamed(db, number);
        if (!sale)
            refuse("404", kUnknownNumber);
        if (sale->atMs < earliestVisible(c, acc))
            refuse("403", kNoRight, "sale " + number + " of another day for " + acc.phone);
        return *sale;
    }

    // The sale's receipt as it was charged: lines, prices, cashier, member, time, payment.
    json saleJson(Db& db, const journal::Sale& sale)
    {
        const auto lines = journal::lines(db, sale.id);
        const bool priced = std::all_of(lines.begin(), lines.end(), [](const auto& l) { return l.amount.has_value(); });
        Int128 atPrice = 0, atMemberPrice = 0;
        json rows = json::array();
        for (const auto& l : lines) {
            // Lines kept before their prices: only a sale of one line tells what it cost.
            std::optional<std::int64_t> amount = l.amount;
            if (!amount && lines.size() == 1)
                amount = sale.total;
            const std::string charged = amount && l.quantity > 0 ? money::format(*amount / l.quantity) : "";
            std::string price = l.price ? money::format(*l.price) : charged;
            std::string vipPrice = l.price ? money::priceText(l.vipPrice) : charged;
            if (amount) {
                atPrice += l.price ? Int128(*l.price) * l.quantity : Int128(*amount);
                atMemberPrice += l.price ? Int128(l.vipPrice.value_or(*l.price)) * l.quantity : Int128(*amount);
            }
            rows.push_back({ { "line", l.line }, { "bar_code", l.barCode }, { "name", l.name },
                { "quantity", l.quantity }, { "price", price }, { "vip_price", vipPrice }, { "charged", charged },
                { "refunded", l.refunded } });
        }
        const bool known = priced || lines.size() == 1;
        return { { "number", std::to_string(sale.id) }, { "sale_id", sale.saleId }, { "riqi", riqi(sale.atMs) },
            { "cashier", sale.account }, { "member", sale.member }, { "payment", paymentOf(sale.payment) },
            { "total", money::format(sale.total) },
            { "sale_total", known ? money::format(static_cast<std::int64_t>(atPrice)) : "" },
            { "vip_total", known ? money::format(static_cast<std::int64_t>(atMemberPrice)) : "" }, { "lines", rows } };
    }

    void dayJournal(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string dateText = c.optional("date").value_or(shopdates::localText(c.now, "%Y-%m-%d"));
        const auto from = shopdates::parseDay(dateText);
        if (!from)
            refuse("400", "日期格式错误: " + dateText);
        const auto page = parseWholeNumber(c.optional("page").value_or("0"));
        if (!page || *page < 0 || *page > 1000000)
            refuse("400", "参数错误: page");
        if (*from < earliestVisible(c, acc) || (acc.admin != 1 && *from > c.now))
            refuse("403", kNoRight, acc.phone + " asked for the journal of " + dateText);
        auto& db = c.db();
        const std::int64_t to = shopdates::nextDayMs(*from);
        c.ok();
        c.reply["data"] = { { "count", journal::countDay(db, *from, to) },
            { "rows", rowsJson(journal::day(db, *from, to, kPageRows, *page * kPageRows)) } };
    }

    void findSale(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string text(shoptext::trimmed(c.need("text")));
        const std::int64_t from = earliestVisible(c, acc);
        auto& db = c.db();
        std::vector<std::int64_t> orders;
        if (text.size() == 11 && shoptext::allDigits(text)) {
            orders = journal::byMember(db, text, from, kPageRows);
        } else if (text.size() > 1 && (text[0] == 'R' || text[0] == 'r') && orderNumber(text.substr(1))) {
            if (const auto order = journal::orderOfRefund(db, *orderNumber(text.substr(1))))
                orders.push_back(*order);
        } else {
            if (const auto id = orderNumber(text); id && journal::sale(db, *id))
                orders.push_back(*id);
            if (orders.empty() && idempotency::validKey(text))
                orders = journal::bySaleId(db, text, 0);
            if (orders.empty())
                if (const auto amount = money::parse(text))
                    orders = journal::byAmount(db, *amount, from, kPageRows);
        }
        // Only the sales the account may see.
        std::vector<std::int64_t> visible;
        for (const std::int64_t id : orders)
            if (const auto sale = journal::sale(db, id); sale && sale->atMs >= from)
                visible.push_back(id);
        const auto rows = journal::ofOrders(db, visible, kPageRows);
        c.ok();
        c.reply["data"] = { { "count", rows.size() }, { "rows", rowsJson(rows) } };
    }

    void saleDetail(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        auto& db = c.db();
        const auto sale = visibleSale(c, db, acc, c.need("number"));
        c.ok();
        c.reply["data"] = saleJson(db, sale);
    }

    void reprint(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        auto& db = c.db();
        DbTransaction tx(db);
        const auto sale = visibleSale(c, db, acc, c.need("number"));
        const json data = saleJson(db, sale);
        audit::record(db, c.now, acc.phone, "receipt reprinted", std::to_string(sale.id),
            "sale of " + riqi(sale.atMs) + ", " + money::format(sale.total));
        tx.commit();
        c.ok();
        c.reply["data"] = data;
    }

    // What an unknown phone's PIN is checked against, so that the answer takes as long as
    // for an owner's phone and does not tell which phones have accounts.
    const std::string& unknownAccountHash()
    {
        static const std::string hash = pinhash::hash(pinhash::randomHex(8));
        return hash;
    }

    std::string grantHash(const std::string& grant)
    {
        return pinhash::sha256Hex("refund grant:" + grant);
    }

    // The owner's phone and PIN typed at a till whose session is not an admin's: checked
    // like a login PIN, counted in the same lock-out, and never kept.
    void approveRefund(Context& c)
    {
        const Account acc = c.account(Admin | Sell);
        const std::string number = c.need("number");
        const std::string owner = c.need("owner_phone");
        const std::string pin = c.need("owner_pin");
        if (!accounts::validPhone(owner))
            refuse("400", "手机号必须是 11 位数字");
        const auto from = c.headers.find(kClientAddressHeader);
        const std::string client = from == c.headers.end() ? std::string() : from->second;
        auto& db = c.db();
        const auto sale = saleNamed(db, number);
        if (!sale)
            refuse("404", kUnknownNumber);
        const std::string saleNumber = std::to_string(sale->id);
        if (const auto lockedForMs = c.pairing().reservePinCheck(client, owner, c.now))
            refuse("403", loginpage::lockedOut(*lockedForMs), "refund approval of " + owner + " while locked out");
        const auto ownerAccount = accounts::find(db, owner);
        if (!ownerAccount)
            pinhash::verify(pin, unknownAccountHash());
        if (!ownerAccount || !accounts::checkPin(db, owner, pin)) {
            DbTransaction tx(db);
            audit::record(db, c.now, acc.phone, "refund approval refused", saleNumber, "wrong PIN for " + owner);
            tx.commit();
            refuse("403", "手机号或 PIN 不正确", "refund approval of sale " + number + " with a wrong PIN of " + owner);
        }
        c.pairing().releasePinCheck(client, owner);
        if (ownerAccount->admin != 1) {
            DbTransaction tx(db);
            audit::record(db, c.now, acc.phone, "refund approval refused", saleNumber, owner + " is no admin");
            tx.commit();
            refuse("403", kNoRight, "refund approval by " + owner + ", who is no admin");
        }
        const std::string grant = pinhash::randomHex(16);
        DbTransaction tx(db);
        journal::recordGrant(db, grantHash(grant), sale->id, owner, acc.phone, c.now);
        audit::record(db, c.now, acc.phone, "refund approved", saleNumber, "by the owner " + owner);
        tx.commit();
        c.ok();
        c.reply["data"] = { { "grant", grant } };
    }

    // The lines asked for, as the till sends them: [{"line":1,"quantity":1},…].
    std::vector<refundrules::Asked> askedLines(const std::string& text)
    {
        const json parsed = json::parse(text, nullptr, false);
        if (!parsed.is_array())
            refuse("400", kBadQuantities, "lines are no JSON array");
        std::vector<refundrules::Asked> out;
        for (const auto& item : parsed) {
            if (!item.is_object() || !item.contains("line") || !item.contains("quantity")
                || !item["line"].is_number_integer() || !item["quantity"].is_number_integer())
                refuse("400", kBadQuantities, "a line without its number and quantity");
            out.push_back({ item["line"].get<std::int64_t>(), item["quantity"].get<std::int64_t>() });
        }
        return out;
    }

    void refundSale(Context& c)
    {
        const auto key = c.idempotencyKey();
        if (!key)
            refuse("400", "缺少请求编号");
        const auto till = c.tillId();
        const Account acc = c.account(Admin | Sell);
        const std::string number = c.need("number");
        const std::string linesText = c.need("lines", 20000);
        const std::string grant = c.optional("grant", 128).value_or("");
        const auto asked = askedLines(linesText);
        std::string askedText;
        for (const auto& a : asked)
            askedText += std::to_string(a.line) + "x" + std::to_string(a.quantity) + ";";
        // What makes the refund: the sale and its lines (not the grant, which is used up).
        const std::string requestHash = pinhash::sha256Hex("number=" + number + "\nlines=" + askedText);
        auto& db = c.db();
        c.pruneKeys(db);
        DbTransaction tx(db);
        if (c.answeredBefore(db, "pcSaleRefund", *key, acc.phone, requestHash))
            return;
        auto sale = saleNamed(db, number);
        if (!sale)
            refuse("404", kUnknownNumber);
        // The sale's own number, however the request wrote it: refunds of one sale wait for
        // each other under it.
        const std::string saleNumber = std::to_string(sale->id);
        // Refunds of one sale one after the other, on this instance or another one on the
        // same database: each reads what the one before returned. Its payments are given
        // back under their own lock, which the till's calling off of a payment takes too;
        // the sale is read again under both (its payment may have changed meanwhile).
        db.lockName("refunds of sale " + saleNumber);
        if (!sale->saleId.empty())
            db.lockName(paymentLock(sale->saleId));
        sale = journal::sale(db, sale->id);
        if (!sale)
            refuse("404", kUnknownNumber);
        std::string approvedBy;
        if (acc.admin != 1) {
            const auto owner = grant.empty()
                ? std::nullopt
                : journal::useGrant(db, grantHash(grant), sale->id, c.now - kGrantLifetimeMs, c.now);
            if (!owner) {
                audit::record(db, c.now, acc.phone, "refund refused", saleNumber,
                    grant.empty() ? "no owner's approval" : "an approval that is used, expired or of another sale");
                tx.commit();
                refuse("403", kNoRight, "refund of sale " + saleNumber + " by " + acc.phone + " without a valid grant");
            }
            approvedBy = *owner;
        }
        // The till's open shift pays it back, its row locked before any goods' row as a sale
        // does, so that the two never wait for each other in a circle.
        std::optional<shifts::OpenShift> shift;
        if (till)
            shift = shiftOfTill(c, db, *till, shifts::openOfTillLater(db, *till).get(), "by a refund");
        // Recorded when it was made, within the till's shift; without a shift, now.
        const std::int64_t at = shift ? c.madeAt(shift->openedMs) : c.now;
        const auto lines = journal::lines(db, sale->id);
        std::map<std::int64_t, refundrules::RefundableLine> refundable;
        bool priced = true;
        for (const auto& l : lines) {
            refundable[l.line] = { l.quantity, l.refunded, l.amount, l.refundedAmount };
            priced = priced && l.amount.has_value();
        }
        const auto checked = refundrules::check(refundable, asked);
        if (checked.invalid)
            refuse("400", kBadQuantities, "refund of sale " + saleNumber + ": " + askedText);
        if (!checked.overLimit.empty()) {
            Refusal over { "409", "退货数量超过可退数量", "refund of sale " + saleNumber + ": " + askedText };
            over.data = { { "over_limit", checked.overLimit } };
            throw over;
        }
        // A sale kept before its lines' prices goes back only as a whole, for its total.
        std::map<std::int64_t, std::int64_t> amounts;
        if (!priced) {
            std::int64_t pieces = 0, asked = 0;
            for (const auto& l : lines) {
                pieces += l.quantity;
                asked += checked.quantities.count(l.line) ? checked.quantities.at(l.line) : 0;
                if (l.refunded > 0 || !checked.quantities.count(l.line) || checked.quantities.at(l.line) != l.quantity)
                    refuse("409", "此单只能整单退货", "partial refund of sale " + saleNumber + " kept without prices");
            }
            std::int64_t given = 0;
            for (const auto& l : lines) {
                amounts[l.line] = l.line == lines.back().line
                    ? sale->total - given
                    : static_cast<std::int64_t>(Int128(sale->total) * l.quantity / pieces);
                given += amounts[l.line];
            }
        } else {
            for (const auto& [line, quantity] : checked.quantities)
                amounts[line] = refundrules::lineRefund(refundable.at(line), quantity);
        }
        std::int64_t amount = 0;
        for (const auto& [line, a] : amounts)
            amount += a;
        // The points the returned part earned, as far as the member still has them.
        const std::int64_t earned = refundrules::pointsEarned(
            sale->total, journal::refundedTotal(db, sale->id), amount, !sale->member.empty());
        const auto balance = sale->member.empty() ? std::nullopt : members::pointsToChange(db, sale->member);
        const auto points = refundrules::pointsBack(earned, balance);
        if (points.back > 0)
            members::credit(db, sale->member, -points.back);
        const std::string payment = paymentOf(sale->payment);
        const std::int64_t refundId = journal::recordRefund(db,
            { sale->id, acc.phone, approvedBy, amount, payment, points.back, points.kept, *key, at,
                shift ? std::optional<std::int64_t>(shift->id) : std::nullopt });
        json replyLines = json::array();
        std::map<std::string, std::int64_t> stockBack;
        std::string lineText;
        for (const auto& l : lines) {
            if (!checked.quantities.count(l.line))
                continue;
            const std::int64_t quantity = checked.quantities.at(l.line);
            journal::recordRefundLine(db, refundId, sale->id, l, quantity, amounts[l.line]);
            if (l.barCode != kNoCodeBarcode)
                stockBack[l.barCode] += quantity;
            replyLines.push_back({ { "line", l.line }, { "bar_code", l.barCode }, { "name", l.name },
                { "quantity", quantity }, { "charged", money::format(amounts[l.line]) } });
            lineText += " " + l.barCode + "x" + std::to_string(quantity);
        }
        // In the order of their codes, like a sale's, so that the two never wait in a circle.
        for (const auto& [code, quantity] : stockBack)
            goods::takeStock(db, code, -quantity);
        // A WeChat sale's money goes back through the payment provider, once, never above what was paid.
        if (payment == kWeChat && amount > 0) {
            const SandboxPayProvider::Payment* paid = nullptr;
            const auto paidFor = c.payments().ofSale(db, sale->saleId, c.now);
            for (const auto& p : paidFor)
                if (!paid && p.state == SandboxPayProvider::State::Paid)
                    paid = &p;
            if (!paid || !c.payments().refundPart(db, paid->outTradeNo, refundNumber(refundId), amount, c.now))
                refuse("409", "微信付款无法退回该金额",
                    "refund of sale " + saleNumber + ": no paid WeChat payment for " + money::format(amount));
            audit::record(db, c.now, acc.phone, "payment refunded", paid->outTradeNo,
                refundNumber(refundId) + ", " + money::format(amount));
        }
        audit::record(db, c.now, acc.phone, "sale refunded", refundNumber(refundId),
            "sale " + saleNumber + ", " + money::format(amount) + " " + payment + ", lines" + lineText
                + (approvedBy.empty() ? std::string() : ", approved by the owner " + approvedBy)
                + (points.kept > 0 ? ", points not taken back " + std::to_string(points.kept) : std::string()));
        c.ok("退货已记录");
        c.reply["data"] = { { "refund_number", refundNumber(refundId) }, { "sale_number", saleNumber },
            { "riqi", riqi(at) }, { "amount", money::format(amount) }, { "payment", payment },
            { "member", sale->member }, { "points_back", std::to_string(points.back) },
            { "points_kept", std::to_string(points.kept) }, { "lines", replyLines } };
        idempotency::record(db, "pcSaleRefund", *key, acc.phone, c.body(), requestHash, c.now);
        tx.commit();
    }
}

void registerJournalEndpoints(EndpointTable& e)
{
    e["pcSaleJournal"] = dayJournal;
    e["pcSaleFind"] = findSale;
    e["pcSaleDetail"] = saleDetail;
    e["pcSaleReprint"] = reprint;
    e["pcRefundApprove"] = approveRefund;
    e["pcSaleRefund"] = refundSale;
}

} // namespace shopendpoints
