#pragma once

#include "core/Session.h"

// The main window's session start and re-login, as far as they decide by the session mode.
namespace SessionStart {
// After the first login: local mode has the role "boss"; an account with an 11-digit
// phone gets the role of its rights; any other account keeps the role it had.
void settleRole(Session& s);
// After logging in again: only an account with an 11-digit phone takes the role of its
// new rights.
void settleRoleAfterRelogin(Session& s);
// The shop server's refusal of the session `secret` concerns the running session: an
// account session with that very secret.
bool refusalConcerns(const Session& s, const QString& secret);
}
