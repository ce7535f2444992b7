#pragma once

#include "core/RepeatKey.h"
#include "members/MemberStore.h"

#include <optional>

class ReplyEnvelope;

// Members on the shop server: every operation is a request with the session user as
// "phone"; the server's answer is the only judge of membership.
class RemoteMemberStore : public MemberStore {
public:
    explicit RemoteMemberStore(QString user);

    SessionMode mode() const override { return SessionMode::Account; }
    MemberResult add(const QString& phone) override;
    MemberResult search(const QString& phone) override;
    MemberResult exchange(const QString& phone, int points) override;
    MemberResult setPoints(const QString& phone, const QString& value) override;
    MemberResult remove(const QString& phone) override;

private:
    // Sends one request; nothing for an empty reply, else the decoded envelope
    // (a reply that is not a JSON object raises the decoding error).
    // `ifMatch`: the balance the new one was worked out from, sent as If-Match; `key`, when
    // given, goes as Idempotency-Key.
    std::optional<ReplyEnvelope> send(const QString& path, const QString& phone, const QString& integral = {},
        const QString& ifMatch = {}, const QString& key = {});
    // Status as text of adding or deleting a member (an empty reply counts as the empty
    // status), sent with an Idempotency-Key: a request that got no reply keeps its key, and
    // the same request asked again (same member) sends it again with that key, so that the
    // server answers it as it did the first time ("added", "deleted") instead of "exists"
    // or "no such member".
    QString keyedStatusOf(const QString& path, const QString& phone);
    // Sends the new total balance with If-Match: `shown`, the balance it was decided on;
    // the outcome of the change as the setting reports it.
    MemberResult change(const QString& phone, const QString& balance, const QString& shown);
    // What the points display now shows for `phone` (the balance of a result), or that it
    // shows nothing known: a change then starts from the balance read.
    MemberResult shows(const QString& phone, MemberResult result);

    QString m_user;
    // A redemption whose change was sent and got no reply: the server may have made it.
    // The same redemption asked again sends this change again, key and all, so that the
    // server makes it once; a redemption of another member or amount forgets it.
    struct OpenExchange {
        QString phone;
        int points = 0;
        QString balance; // the new balance sent
        QString read; // its If-Match
        QString key;
    };
    std::optional<OpenExchange> m_openExchange;
    // The key of an add or delete, kept while it gets no reply.
    RepeatKey m_openWrite;
    // The member and balance of the points display, as the last result set it.
    QString m_shownPhone;
    QString m_shownBalance;
};
