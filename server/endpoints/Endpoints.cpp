/*
 * Builds the JSON object of a status and a message, and reads a member's points for changing,
 * refusing with 401 when the member does not exist.
 */
#include "Endpoints.h"

namespace shopendpoints {

json envelope(const std::string& status, const std::string& msg)
{
    return json { { "status", status }, { "msg", msg } };
}

std::int64_t memberPoints(Db& db, const std::string& phone)
{
    const auto points = members::pointsToChange(db, phone);
    if (!points)
        refuse("401", "会员不存在");
    return *points;
}

} // namespace shopendpoints
