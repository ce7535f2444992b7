/*
 * Serves the stock-in window from the shop server. Each method builds a request text carrying the
 * account phone, fetches the reply envelope and maps it onto an outcome and fields. When no
 * envelope comes back, the result is returned as default-constructed. submit keeps m_key between
 * calls, so an unchanged entry sent again carries the same Idempotency-Key until an ok reply calls
 * answered().
 */
#include "stock/RemoteStockEntry.h"

#include "core/ReplyEnvelope.h"
#include "core/RequestText.h"
#include "core/uGetDataThread.h"
#include "stock/CurrentCategory.h"

#include <QUrl>

RemoteStockEntry::RemoteStockEntry(QString phone)
    : m_phone(std::move(phone))
{
}

QString RemoteStockEntry::lookupRequest(const QString& barcode) const
{
    return requestText(QStringLiteral("pcBarSearch"), m_phone,
        { { QStringLiteral("bar_code"), barcode },
            { QStringLiteral("tdsourcetag"), QStringLiteral("s_pctim_aiomsg") } });
}

LookupResult RemoteStockEntry::lookup(const QString& barcode)
{
    LookupResult r;
    const std::optional<ReplyEnvelope> env = fetchEnvelope(lookupRequest(barcode));
    // No envelope: the default result goes back untouched.
    if (!env)
        return r;
    if (!env->ok()) {
        // The server answered but did not find the code: the fields are emptied so the window
        // shows nothing from an earlier lookup.
        r.outcome = StockOutcome::NotFound;
        r.inPrice = r.price = r.name = r.stock = r.memberPrice = QString();
        r.memberPriceChecked = false;
        return r;
    }
    const nlohmann::json& data = env->data();
    r.outcome = StockOutcome::Done;
    r.inPrice = jsonText(data, "in_price");
    r.price = jsonText(data, "price");
    r.name = jsonText(data, "name");
    r.stock = jsonText(data, "stock");
    r.unit = jsonText(data, "unit");
    const QString vip = jsonText(data, "vip_price");
    // "no" means there is no member price; any other value is taken as the member price and
    // ticked.
    if (vip == u"no") {
        r.memberPrice = QString();
        r.memberPriceChecked = false;
    } else {
        r.memberPrice = vip;
        r.memberPriceChecked = true;
    }
    return r;
}

GeneratedBarcode RemoteStockEntry::generateBarcode()
{
    GeneratedBarcode g;
    const std::optional<ReplyEnvelope> env = fetchEnvelope(requestText(QStringLiteral("pcGetBarCode"), m_phone));
    // On failure g stays default, and barcodeField maps that outcome to nullopt.
    if (!env || !env->ok())
        return g;
    const QString code = jsonText(env->root(), "bar_code");
    // A code shorter than 13 characters, such as an 8-character one, is kept but marked TooShort,
    // and barcodeField then gives an empty text.
    if (code.size() < 13) {
        g.outcome = StockOutcome::TooShort;
        g.code = code;
        return g;
    }
    g.outcome = StockOutcome::Done;
    g.code = code;
    return g;
}

QString RemoteStockEntry::submitRequest(const EntryFields& e, const QString& typeId) const
{
    QString text = requestText(QStringLiteral("pcAddGoods"), m_phone,
        { { QStringLiteral("name"), e.name }, { QStringLiteral("TypeId"), typeId },
            { QStringLiteral("in_price"), e.inPrice }, { QStringLiteral("price"), e.price },
            { QStringLiteral("unit"), e.unit }, { QStringLiteral("stock"), e.incoming },
            { QStringLiteral("bar_code"), e.barcode } });
    // The member price is appended after requestText's pairs and percent-encoded, so "9.9" stays
    // "9.9" and "a b" becomes "a%20b".
    if (e.memberPriceChecked)
        text += QStringLiteral("&is_vip=1&vip_price=") + QString::fromLatin1(QUrl::toPercentEncoding(e.memberPrice));
    return text;
}

SubmitResult RemoteStockEntry::submit(const EntryFields& e)
{
    SubmitResult r;
    // The same entry sent again before the server said it took it may be one whose reply
    // was lost after the stock was counted: it goes with the same Idempotency-Key, so that
    // the server counts it once. Any other entry is a stock-in of its own.
    const QString request = submitRequest(e, CurrentCategory::typeId());
    // The header is derived from the whole request text, so the key is tied to that exact entry.
    const QString reply = fetchReplyText(request, m_key.headerFor(request));
    // An empty reply leaves the key unanswered, so sending the same entry again reuses it.
    if (isEmptyReply(reply))
        return r;
    const ReplyEnvelope env = ReplyEnvelope::parse(reply);
    if (env.ok()) {
        m_key.answered();
        r.outcome = StockOutcome::Done;
        return r;
    }
    r.outcome = StockOutcome::Refused;
    // The server's message is taken only when "status" appears at index 1 or later in the raw
    // reply; otherwise the message stays empty.
    if (reply.indexOf(QStringLiteral("status"), 1) > 0)
        r.message = env.msg();
    return r;
}
