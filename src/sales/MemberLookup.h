#pragma once

#include "core/Session.h"

#include <QString>

#include <memory>

class Query;

struct MemberLookupResult {
    enum class Kind {
        Exists,
        Unknown, // no member with this phone
        ServerError, // empty reply or a status other than "200" / "401"
        Unreachable, // account mode: the server did not answer (refused, time-out, 5xx)
    };
    Kind kind = Kind::ServerError;
    QString points; // the member's current points, as text
};

// Identifies a member by phone: "pcIntegralQuery" in account mode, `huiyuan` in
// local mode.
class MemberLookup {
public:
    virtual ~MemberLookup() = default;
    virtual SessionMode mode() const = 0;
    virtual MemberLookupResult find(const QString& phone) = 0;
    static std::unique_ptr<MemberLookup> forSession(Query& huiyuan);
};

class LocalMemberLookup : public MemberLookup {
public:
    explicit LocalMemberLookup(Query& huiyuan)
        : m_huiyuan(huiyuan)
    {
    }
    SessionMode mode() const override { return SessionMode::Local; }
    MemberLookupResult find(const QString& phone) override;

private:
    Query& m_huiyuan;
};

// "pcIntegralQuery?phone=<user>&shop_id=1&viphone=<phone>"; the points are in
// msg.inttegral.
class RemoteMemberLookup : public MemberLookup {
public:
    explicit RemoteMemberLookup(QString user)
        : m_user(std::move(user))
    {
    }
    SessionMode mode() const override { return SessionMode::Account; }
    MemberLookupResult find(const QString& phone) override;

private:
    QString m_user;
};
