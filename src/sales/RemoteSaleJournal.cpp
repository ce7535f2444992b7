/*
 * Serves the sale journal and refunds from the shop server in account mode. Journal pages,
 * searches and sale details are fetched; reprints and owner approvals are posted. failed() maps a
 * missing or non-ok reply to the JournalOutcome that every result type carries. A refund is never
 * sent directly. refund() writes it into the local outbox under a fresh refund id, asks the worker
 * to deliver it, and reads the row back through outcomeOf. State is shared across calls. m_shown,
 * set by sale(), prices the refund. m_grantSale and m_grant carry an owner's approval to the next
 * refund of that sale. m_openSale and m_openRefund hold a refund whose outcome is still unsettled.
 */
#include "sales/RemoteSaleJournal.h"

#include "core/Errors.h"
#include "core/Outbox.h"
#include "core/OutboxWorker.h"
#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"

#include <nlohmann/json.hpp>

namespace {

// Compared with an outbox row's lastError to tell a refusal for an unknown sale from other
// refusals.
const QString kUnknownSale = QStringLiteral("单号不存在");

// How a journal request that did not give its data ended: no answer, or the server's
// refusal (404: no such sale) with its word. False when the reply holds the data.
template <typename Result> bool failed(const std::optional<ReplyEnvelope>& reply, Result& result)
{
    // No reply at all: NoAnswer, and `why` stays empty.
    if (!reply) {
        result.outcome = JournalOutcome::NoAnswer;
        return true;
    }
    if (reply->ok())
        return false;
    // The status is compared as text. Any non-ok status other than "404" is Refused, and the
    // server's msg is kept in both cases.
    result.outcome = reply->status() == u"404" ? JournalOutcome::NotFound : JournalOutcome::Refused;
    result.why = reply->msg();
    return true;
}

JournalRow rowFromReply(const nlohmann::json& r)
{
    JournalRow row;
    // Any kind other than "refund", including a missing one, is read as a sale.
    row.kind = jsonText(r, "kind") == u"refund" ? JournalRow::Kind::Refund : JournalRow::Kind::Sale;
    row.number = jsonText(r, "number");
    row.riqi = jsonText(r, "riqi");
    row.cashier = jsonText(r, "cashier");
    row.member = jsonText(r, "member");
    row.amount = jsonMoney(r, "amount");
    row.payment = jsonText(r, "payment");
    row.status = jsonText(r, "status");
    row.saleNumber = jsonText(r, "sale_number");
    // A sale row with no sale_number names itself, so every sale row carries its sale number. A
    // refund row without one keeps it empty.
    if (row.saleNumber.isEmpty() && row.kind == JournalRow::Kind::Sale)
        row.saleNumber = row.number;
    return row;
}

nlohmann::json parsedReply(const QString& text)
{
    // An empty reply becomes an empty object. Bad text parses with exceptions off, giving a
    // discarded value that no later is_object or is_array check accepts.
    return text.isEmpty() ? nlohmann::json::object() : nlohmann::json::parse(text.toStdString(), nullptr, false);
}

} // namespace

RemoteSaleJournal::RemoteSaleJournal(QString user, bool owner, Database& db, OutboxWorker* worker)
    : m_user(std::move(user))
    , m_owner(owner)
    , m_db(db)
    , m_worker(worker)
{
}

JournalPage RemoteSaleJournal::rows(const QString& request)
{
    JournalPage page;
    const std::optional<ReplyEnvelope> reply = fetchEnvelope(request);
    if (failed(reply, page))
        return page;
    const nlohmann::json& data = reply->data();
    // A missing or non-array "rows" gives an empty page whose outcome is not changed.
    const nlohmann::json& list = jsonMember(data, "rows");
    if (list.is_array())
        for (const auto& r : list)
            page.rows.push_back(rowFromReply(r));
    // The server's count is used when present. Otherwise the count is the rows received here, e.g.
    // 20 rows and no count give 20.
    page.count = data.is_object() && data.contains("count") ? jsonInt32(data, "count") : int(page.rows.size());
    return page;
}

JournalPage RemoteSaleJournal::day(const QDate& date, int page)
{
    return rows(requestText(QStringLiteral("pcSaleJournal"), m_user,
        { { QStringLiteral("date"), date.toString(QStringLiteral("yyyy-MM-dd")) },
            { QStringLiteral("page"), QString::number(page) } }));
}

JournalPage RemoteSaleJournal::find(const QString& given)
{
    const QString text = given.trimmed();
    // Blank or whitespace-only text is NotFound without any request.
    if (text.isEmpty())
        return { JournalOutcome::NotFound, {}, {}, 0 };
    JournalPage found = rows(requestText(QStringLiteral("pcSaleFind"), m_user, { { QStringLiteral("text"), text } }));
    // A successful search with no rows reads as NotFound, the same as a blank search.
    if (found.outcome == JournalOutcome::Done && found.rows.empty())
        found.outcome = JournalOutcome::NotFound;
    // For a search, the count is always the rows received; any count the server sent is dropped.
    found.count = int(found.rows.size());
    return found;
}

StoredSale RemoteSaleJournal::saleFromReply(const nlohmann::json& data)
{
    StoredSale s;
    s.number = jsonText(data, "number");
    s.riqi = jsonText(data, "riqi");
    s.cashier = jsonText(data, "cashier");
    s.member = jsonText(data, "member");
    s.payment = jsonText(data, "payment");
    s.charged = jsonMoney(data, "total");
    s.amountDue = s.charged.toString();
    s.saleTotal = jsonMoney(data, "sale_total");
    s.vipTotal = jsonMoney(data, "vip_total");
    const nlohmann::json& lines = jsonMember(data, "lines");
    // Without a "lines" array the sale has its header fields and no lines.
    if (!lines.is_array())
        return s;
    for (const auto& l : lines) {
        StoredLine line;
        line.line = jsonCount(l, "line");
        line.sold.bianma = jsonText(l, "bar_code");
        line.sold.mingcheng = jsonText(l, "name");
        line.sold.shuliang = jsonCount(l, "quantity");
        line.refunded = jsonCount(l, "refunded");
        line.charged = jsonMoney(l, "charged");
        const Amount price = jsonMoney(l, "price");
        const QString vip = jsonText(l, "vip_price");
        // The receipt shows what the customer was charged, on the side it prints: the
        // member price of a member's sale, the sale price otherwise.
        line.sold.shoujia = s.hasMember() ? price : line.charged;
        // Member sale with price 10.00, charged 8.00 and quantity 3: shoujia 10.00, zhekoujia
        // 8.00, xiaoji 30.00, vipxiaoji 24.00. Non-member sale charged 10.00 with vip_price
        // "8.00": shoujia 10.00, zhekoujia 8.00. A vip_price that does not parse falls back to
        // price.
        line.sold.zhekoujia = s.hasMember() ? line.charged : Amount::tryParse(vip).value_or(price);
        line.sold.xiaoji = line.sold.shoujia * line.sold.shuliang;
        line.sold.vipxiaoji = line.sold.zhekoujia * line.sold.shuliang;
        s.lines.push_back(std::move(line));
    }
    return s;
}

SaleLookup RemoteSaleJournal::lookup(const QString& request, bool post)
{
    SaleLookup found;
    // Reprints are posted, while details are fetched; both replies are read the same way.
    const std::optional<ReplyEnvelope> reply = post ? postEnvelope(request) : fetchEnvelope(request);
    if (failed(reply, found))
        return found;
    found.sale = saleFromReply(reply->data());
    return found;
}

SaleLookup RemoteSaleJournal::sale(const QString& number)
{
    SaleLookup found
        = lookup(requestText(QStringLiteral("pcSaleDetail"), m_user, { { QStringLiteral("number"), number } }), false);
    // Only a detail lookup sets m_shown, so a refund is priced from the last sale opened with
    // sale(), not from a reprint.
    if (found.sale)
        m_shown = *found.sale;
    return found;
}

SaleLookup RemoteSaleJournal::reprint(const QString& number)
{
    return lookup(requestText(QStringLiteral("pcSaleReprint"), m_user, { { QStringLiteral("number"), number } }), true);
}

RefundApproval RemoteSaleJournal::approve(const QString& saleNumber, const QString& ownerPhone, const QString& pin)
{
    RefundApproval approval;
    const std::optional<ReplyEnvelope> reply = postEnvelope(requestText(QStringLiteral("pcRefundApprove"), m_user,
        { { QStringLiteral("number"), saleNumber }, { QStringLiteral("owner_phone"), ownerPhone },
            { QStringLiteral("owner_pin"), pin } }));
    // No answer leaves any earlier grant in place.
    if (!reply) {
        approval.outcome = JournalOutcome::NoAnswer;
        return approval;
    }
    // An ok reply without a grant counts as a refusal, the same as a non-ok reply.
    const QString grant = reply->ok() ? jsonText(reply->data(), "grant") : QString();
    if (grant.isEmpty()) {
        approval.outcome = JournalOutcome::Refused;
        approval.why = reply->msg();
        return approval;
    }
    // Only one grant is held. A new one replaces the last, even for another sale, and the outcome
    // stays at its default.
    m_grantSale = saleNumber;
    m_grant = grant;
    return approval;
}

QString RemoteSaleJournal::refundRequest(
    const QString& user, const QString& saleNumber, const std::vector<ReturnLine>& lines, const QString& grant)
{
    nlohmann::json list = nlohmann::json::array();
    // Zero-quantity lines are left out. The rest go as JSON text in the "lines" form field, e.g.
    // [{"line":2,"quantity":1}].
    for (const ReturnLine& l : lines)
        if (l.quantity != 0)
            list.push_back({ { "line", l.line }, { "quantity", l.quantity } });
    const QString text = QString::fromStdString(list.dump());
    // The "grant" field appears only when there is a grant.
    if (grant.isEmpty())
        return requestText(QLatin1String(Outbox::kRefundPath), user,
            { { QStringLiteral("number"), saleNumber }, { QStringLiteral("lines"), text } });
    return requestText(QLatin1String(Outbox::kRefundPath), user,
        { { QStringLiteral("number"), saleNumber }, { QStringLiteral("lines"), text },
            { QStringLiteral("grant"), grant } });
}

RefundResult RemoteSaleJournal::refundFromReply(const nlohmann::json& data)
{
    RefundResult r;
    r.number = jsonText(data, "refund_number");
    r.saleNumber = jsonText(data, "sale_number");
    r.riqi = jsonText(data, "riqi");
    r.amount = jsonMoney(data, "amount");
    r.payment = jsonText(data, "payment");
    r.member = jsonText(data, "member");
    r.pointsBack = jsonMoney(data, "points_back");
    r.pointsKept = jsonMoney(data, "points_kept");
    const nlohmann::json& lines = jsonMember(data, "lines");
    if (lines.is_array())
        for (const auto& l : lines) {
            StoredLine line;
            line.line = jsonCount(l, "line");
            line.sold.bianma = jsonText(l, "bar_code");
            line.sold.mingcheng = jsonText(l, "name");
            // The returned quantity also stands as the sold quantity, so the printed refund shows
            // what went back.
            line.refunded = jsonCount(l, "quantity");
            line.sold.shuliang = line.refunded;
            line.charged = jsonMoney(l, "charged");
            r.lines.push_back(std::move(line));
        }
    return r;
}

RefundResult RemoteSaleJournal::refund(const QString& saleNumber, const std::vector<ReturnLine>& lines)
{
    RefundResult result;
    result.saleNumber = saleNumber;
    // A refund still on its way is waited for again, never made a second time.
    if (m_openRefund.isEmpty() || m_openSale != saleNumber) {
        // A new refund is prepared only when nothing is open or the open refund belongs to another
        // sale. In the latter case, the open pair is replaced below.
        const bool any = std::any_of(lines.begin(), lines.end(), [](const ReturnLine& l) { return l.quantity != 0; });
        if (!any) {
            result.outcome = RefundResult::Outcome::NothingToReturn;
            return result;
        }
        // A grant counts only for the sale number it was given for.
        const bool granted = m_grantSale == saleNumber && !m_grant.isEmpty();
        // This check comes before anything is written, so a non-owner without a grant leaves no
        // outbox row.
        if (!m_owner && !granted) {
            result.outcome = RefundResult::Outcome::NeedsApproval;
            return result;
        }
        // The money to go back as the till saw the sale; the server's answer says what went.
        Amount amount;
        // The amount is summed only when the last sale shown is this one; otherwise it stays
        // default-constructed. For example, returning 3 of a line charged 8.00 gives 24.00.
        if (m_shown.number == saleNumber)
            for (const ReturnLine& l : lines)
                for (const StoredLine& s : m_shown.lines)
                    if (s.line == l.line)
                        amount += s.charged * l.quantity;
        const QString refundId = Outbox::newSaleId();
        // The row is written before the grant is cleared, so a throw from put keeps the grant for
        // another try.
        Outbox(m_db).put(refundId, m_user, refundRequest(m_user, saleNumber, lines, granted ? m_grant : QString()),
            amount, QStringLiteral("pending"));
        // A grant is good for one refund.
        m_grant.clear();
        m_grantSale.clear();
        m_openSale = saleNumber;
        m_openRefund = refundId;
    }
    // The outbox row tells what came of it.
    if (m_worker)
        m_worker->deliverNow(m_openRefund);
    return outcomeOf(m_openRefund);
}

RefundResult RemoteSaleJournal::outcomeOf(const QString& openRefund)
{
    // A copy: the open refund is cleared below once it has ended.
    const QString refundId = openRefund;
    RefundResult result;
    result.saleNumber = m_openSale;
    Outbox box(m_db);
    const std::optional<Outbox::Entry> e = box.find(refundId);
    // An open refund whose row is gone cannot be settled either way, so it is raised as an error.
    if (!e)
        throw TallyoError(QStringLiteral("退货记录丢失"));
    // Delivered: the open pair is cleared. The reply is read as the refund, and the sale number
    // falls back to the open sale when the reply lacks one.
    if (e->state == u"delivered") {
        m_openRefund.clear();
        m_openSale.clear();
        RefundResult done = refundFromReply(parsedReply(e->reply));
        if (done.saleNumber.isEmpty())
            done.saleNumber = result.saleNumber;
        return done;
    }
    if (e->state == u"refused") {
        // Nothing was refunded: the row has told the window all it had to and goes, so
        // the till does not count it among the refused sales.
        m_openRefund.clear();
        m_openSale.clear();
        box.forget(refundId);
        const nlohmann::json data = parsedReply(e->reply);
        // over_limit is read from an object reply, or the whole reply is used when it is an array.
        // Each entry that is not an integer is recorded as 0.
        const nlohmann::json& over = data.is_object() ? jsonMember(data, "over_limit") : data;
        if (over.is_array() && !over.empty()) {
            result.outcome = RefundResult::Outcome::TooMany;
            for (const auto& line : over)
                result.overLimit.push_back(line.is_number_integer() ? line.get<int>() : 0);
            return result;
        }
        // Only an exact match with kUnknownSale gives UnknownSale.
        result.outcome
            = e->lastError == kUnknownSale ? RefundResult::Outcome::UnknownSale : RefundResult::Outcome::Refused;
        result.why = e->lastError;
        return result;
    }
    // Any other state leaves the open pair set, so the next refund() for this sale waits on the
    // same id instead of writing a new row.
    result.outcome = RefundResult::Outcome::Kept;
    result.why = e->lastError;
    return result;
}
