#pragma once

#include <QString>

#include <memory>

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
    };
    Kind kind = Kind::NoReply;
    Goods goods;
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

private:
    QString m_user;
};
