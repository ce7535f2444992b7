#pragma once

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
    // `ifMatch`: the balance the new one was worked out from, sent as If-Match.
    std::optional<ReplyEnvelope> send(
        const QString& path, const QString& phone, const QString& integral = {}, const QString& ifMatch = {});
    // Status as text; an empty reply counts as the empty status.
    QString statusOf(const QString& path, const QString& phone);
    // Sends the new total balance with If-Match: `shown`, the balance it was decided on;
    // the outcome of the change as the setting reports it.
    MemberResult change(const QString& phone, const QString& balance, const QString& shown);
    // What the points display now shows for `phone` (the balance of a result), or that it
    // shows nothing known: a change then starts from the balance read.
    MemberResult shows(const QString& phone, MemberResult result);

    QString m_user;
    // The member and balance of the points display, as the last result set it.
    QString m_shownPhone;
    QString m_shownBalance;
};
