#pragma once

#include "core/SessionMode.h"

#include <QString>

#include <optional>

// The session values of one run. They are fixed by the session start (login window,
// then the main window's creation) and read by every window; nothing is kept between runs.
inline const QString kLocalUser = QStringLiteral("单机用户");
// The owner's role: every window and right of the workbench. Local mode always has it.
inline const QString kOwnerRole = QStringLiteral("boss");

struct Session {
    QString user; // account phone number, or kLocalUser
    QString token; // 11 random characters, shown in the login QR code
    QString role; // "boss", "pay", "enter" or empty
    int admin = 0; // rights: 1 = granted
    int sell = 0;
    int purchase = 0;
    QString configPath; // current directory + "/src/cofing.ini"

    bool isLocal() const { return user == kLocalUser; }
    // The session is the shop owner's (role "boss"): statistics, points setting, member
    // deletion, receipt settings and the staff's attendance are open to it alone.
    bool isOwner() const { return role == kOwnerRole; }
    SessionMode mode() const { return isLocal() ? SessionMode::Local : SessionMode::Account; }
};

Session& session();

// The role of an account from its rights, first match wins: admin -> "boss",
// sell -> "pay", purchase -> "enter", else empty.
QString roleFromRights(int admin, int sell, int purchase);

// An account's phone as the till shows it: 139####5678; other users as they are.
QString maskedUser(const QString& user);
// Status bar panel 1 text for the user, or nothing when the session leaves the panel
// at its design text (an account user that is not 11 characters long).
std::optional<QString> userDisplayText(const QString& user);
