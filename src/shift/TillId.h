#pragma once

#include <QString>

// The till's own id: made once, kept in the file "till-id" beside the till's database,
// and the same for every run after, so that the shifts of two tills on one shop server
// never mix. A file that cannot be written raises TallyoError.
namespace TillId {
QString forDatabase(const QString& databaseFile);
}
