#pragma once

// Who may log in, and how: the staff accounts and the tills' sessions (AccountStore), the
// shop's notice (NoticeStore), and the login tokens being paired and the counts of wrong
// PINs (PairingStore). Their tables are one subject of the schema.
#include "AccountStore.h"
#include "NoticeStore.h"
#include "PairingStore.h"
#include "Schema.h"

// accounts, notices, sessions, pin_failures; login_tokens on PostgreSQL.
const SubjectSchema& loginSchema();
