#pragma once

#include <QString>

// The server's notice for the status bar ("pcNotice"): the member "text" of the first
// element of "data". Empty when the request fails, is refused or carries no notice.
namespace Notice {
QString fetch();
}
