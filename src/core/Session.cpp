/*
 * Holds the run's single Session and derives shown values from it: a role from the rights flags,
 * and the user name masked for the status bar.
 */
#include "core/Session.h"

Session& session()
{
    // A function-local static: built on the first call and shared by every caller after it.
    static Session s;
    return s;
}

QString roleFromRights(int admin, int sell, int purchase)
{
    if (admin == 1)
        return kOwnerRole;
    if (sell == 1)
        return QStringLiteral("pay");
    if (purchase == 1)
        return QStringLiteral("enter");
    return QString();
}

std::optional<QString> userDisplayText(const QString& user)
{
    const QString prefix = QStringLiteral("当前用户名:");
    if (user == kLocalUser)
        return prefix + user;
    if (user.size() != 11)
        return std::nullopt;
    return prefix + maskedUser(user);
}

QString maskedUser(const QString& user)
{
    if (user.size() != 11)
        return user;
    // Keeps the first 3 and the last 4 characters: "13912345678" becomes "139####5678".
    return user.left(3) + QStringLiteral("####") + user.mid(7, 4);
}
