#include "DatabaseOwner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {
std::string userName(uid_t uid)
{
    if (const passwd* pw = getpwuid(uid))
        return pw->pw_name;
    return "uid " + std::to_string(uid);
}

std::string runAs(const std::string& database, const std::string& what, uid_t owner)
{
    const std::string user = userName(owner);
    return database + " " + what + "; it belongs to " + user + ": run the command as that user, e.g. sudo -u " + user
        + " tallyo-server --db " + database + " ...";
}
}

std::string databaseowner::problem(const std::string& database)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::absolute(database);
    struct stat st { };
    if (::stat(file.c_str(), &st) == 0) {
        if (::geteuid() == 0 && st.st_uid != 0)
            return runAs(database, "is not root's", st.st_uid);
        if (::access(file.c_str(), R_OK | W_OK) != 0)
            return runAs(database, "cannot be opened (" + std::string(std::strerror(errno)) + ")", st.st_uid);
        return {};
    }
    const int error = errno;
    // No file (yet) or none that this user can see: the folder tells whose it is.
    struct stat dir { };
    if (::stat(file.parent_path().c_str(), &dir) != 0)
        return {}; // the open itself reports a missing folder
    if (error == ENOENT && ::geteuid() == 0 && dir.st_uid != 0)
        return runAs(database, "would be made in a folder that is not root's", dir.st_uid);
    if (error != ENOENT)
        return runAs(database, "cannot be opened (" + std::string(std::strerror(error)) + ")", dir.st_uid);
    return {};
}
