#pragma once

#include "core/SessionMode.h"

#include <QString>

#include <memory>
#include <optional>

// The outcome of one member operation. The member window turns it into the caption
// of the points display and the message the shop sees; local and account mode word
// their messages differently, so the outcome stays neutral.
enum class MemberOutcome {
    Done, // added, found, exchanged, set or deleted
    Exists, // adding a phone that is already a member
    NotFound, // the member does not exist (account mode: status "401")
    Failed, // any other status, or an empty reply where the step has a message for it
    NoReply, // the points query of an exchange or a setting got an empty reply: silent
    Ignored, // account mode, setting points: the query answered neither "200" nor "401"
    TooMuch, // the exchange asks for more points than the member has
    AlreadySet, // account mode: the server already holds the value to set
    ChangeNoReply, // the points change was sent and its reply was empty: the outcome is open
    ChangeFailed, // the points change was refused
    PointsChanged, // account mode: the balance changed since it was shown (HTTP/status 412); read again
    // Refusals before the store is asked, the same in both modes:
    NoRights, // setting points and deleting members are for the owner ("boss") only
    MissingPhone, // the phone field the operation acts on is empty
    MissingValue, // the points field of an exchange or a setting is empty
};

struct MemberResult {
    MemberOutcome outcome = MemberOutcome::Failed;
    // The balance to show in the points display before the message, when the
    // operation shows one ("?" for a change whose outcome is open).
    std::optional<QString> balance;
};

// Members and their points, in the local table huiyuan or on the shop server.
class MemberStore {
public:
    virtual ~MemberStore() = default;

    virtual SessionMode mode() const = 0;
    virtual MemberResult add(const QString& phone) = 0;
    virtual MemberResult search(const QString& phone) = 0;
    // Redeems `points` (already a whole number) from the member's balance.
    virtual MemberResult exchange(const QString& phone, int points) = 0;
    // Sets the balance to `value`, the text as the user typed it.
    virtual MemberResult setPoints(const QString& phone, const QString& value) = 0;
    virtual MemberResult remove(const QString& phone) = 0;

    // The store of the current session: local for the local user marker, else the server.
    static std::unique_ptr<MemberStore> forSession();
};
