#pragma once

#include <QString>

// The two places the program looks in: the configuration file lives under the current
// directory, the database and label templates under the executable's directory.
namespace Paths {
QString appDir(); // executable's directory, no trailing slash
QString currentDir(); // process's current directory, no trailing slash
void setAppDirOverride(const QString& dir); // tests: a temporary "executable" folder; empty resets
QString databaseFile(); // appDir() + "/src/sql.mdb"
QString labelTemplate(const QString& fileName); // appDir() + "/src/" + fileName
}
