#pragma once

#include <QString>

// The places the program reads and writes.
//
// Run from where it was built, the configuration file lives under the current directory
// (src/cofing.ini) and the database and label templates beside the executable (src/).
// Installed (its shipped files in ../share/tallyo beside the executable's folder), the
// program writes only into the user's data directory ($XDG_DATA_HOME/tallyo, usually
// ~/.local/share/tallyo): the configuration file, the database, the label templates
// (copied there at the first start, never overwritten) and the embedded browser's
// profile, whatever the current directory.
namespace Paths {
QString appDir(); // executable's directory, no trailing slash
QString currentDir(); // process's current directory, no trailing slash
void setAppDirOverride(const QString& dir); // tests: a temporary "executable" folder; empty resets

bool installed(); // the shipped files are found beside the executable's folder
QString shippedDir(); // appDir() + "/../share/tallyo": the installed program's own files
QString dataDir(); // installed: the user's data directory; else appDir() + "/src"
QString configFile(); // installed: dataDir() + "/cofing.ini"; else currentDir() + "/src/cofing.ini"
QString databaseFile(); // dataDir() + "/sql.mdb"
QString labelTemplate(const QString& fileName); // dataDir() + "/" + fileName
QString webEngineModule(); // the embedded browser's module, without its ".so" (installed: in ../lib/ARCH/tallyo)
QString webEngineProfileDir(); // installed: dataDir() + "/webengine"; else empty (the engine's own)

// Installed: makes the data directory and copies into it each shipped label template it
// does not hold yet; a template already there (maybe edited by the owner) stays as it is.
// Throws TallyoError naming the path when the directory or a copy cannot be made.
void prepareDataDir();
}
