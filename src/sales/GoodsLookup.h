#pragma once

#include <QString>

#include <memory>
#include <optional>

class Database;
class Query;

// Goods as found by a lookup; prices as the source gave them (decimal text).
struct Goods {
    QString name;
    QString price;
    QString memberPrice;
};

struct GoodsLookupResult {
    enum class Kind {
        Found,
        NotOnServer, // the server answered with a status other than "200"
        NotInStock, // no `ruku` row with this code
        NoReply, // the request failed: empty reply
        UserInvalid, // account session whose user is not an 11-digit phone
        NotOnTill, // the server did not answer and the till's copy of the goods lacks the code
    };
    Kind kind = Kind::NoReply;
    Goods goods;
    // Account mode: the goods version the price holds from (the version of the till's
    // copy, which the server had reached by then); 0 when not known.
    qint64 pricedAt = 0;
};

// Finds the goods of a scanned code: on the shop server in account mode, in the local
// stock table in local mode.
class GoodsLookup {
public:
    virtual ~GoodsLookup() = default;
    // Local mode raises a line already in the cart without looking the code up; the
    // server is asked on every scan, so an unknown code is never counted up.
    virtual bool cartFirst() const = 0;
    virtual GoodsLookupResult find(const QString& code) = 0;

    // The lookup of the current session (mode decided by session().user).
    static std::unique_ptr<GoodsLookup> forSession(Query& ruku);
};

class LocalGoodsLookup : public GoodsLookup {
public:
    explicit LocalGoodsLookup(Query& ruku)
        : m_ruku(ruku)
    {
    }
    bool cartFirst() const override { return true; }
    GoodsLookupResult find(const QString& code) override;

private:
    Query& m_ruku;
};

// "pcBarSearch?phone=<user>&shop_id=1&bar_code=<code>".
class RemoteGoodsLookup : public GoodsLookup {
public:
    explicit RemoteGoodsLookup(QString user)
        : m_user(std::move(user))
    {
    }
    bool cartFirst() const override { return false; }
    GoodsLookupResult find(const QString& code) override;

protected:
    // The server's answer; nothing when it gave none (ServerLink is told either way).
    std::optional<GoodsLookupResult> ask(const QString& code, bool quick);

    QString m_user;
};

// Account mode's lookup: the server while it answers, with a short wait; when it does
// not (refused, reset, time-out, 5xx) the till goes offline and the code is looked up in
// its own copy of the goods, as every scan is until the server is back. Offline, a code
// already in the cart is counted up without a lookup.
class AccountGoodsLookup : public RemoteGoodsLookup {
public:
    AccountGoodsLookup(QString user, Database& db)
        : RemoteGoodsLookup(std::move(user))
        , m_db(db)
    {
    }
    bool cartFirst() const override;
    GoodsLookupResult find(const QString& code) override;

private:
    GoodsLookupResult fromTill(const QString& code);

    Database& m_db;
};
