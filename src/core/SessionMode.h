#pragma once

// Local mode keeps goods, sales and members in the local database; account mode on the
// shop server. Each feature's service is chosen for the mode once (its forSession()),
// and the feature's message table words an outcome per mode.
enum class SessionMode { Local, Account };
