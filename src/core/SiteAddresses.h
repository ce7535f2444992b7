#pragma once

#include <QString>

// The web addresses the program opens, kept in one place. The shop server's base URL
// is not here: a shop sets it in the configuration file (ServerConfig).
namespace SiteAddresses {
// The maker's web site; its page "xz.html" is the download page.
inline const QString kMakerSite = QStringLiteral("http://tallyo.test/");
// The merchant alliance site.
inline const QString kAllianceSite = QStringLiteral("http://union.tallyo.test/");

inline QString downloadPage()
{
    return kMakerSite + QStringLiteral("xz.html");
}
inline QString allianceHome()
{
    return kAllianceSite + QStringLiteral("index.html");
}
inline QString allianceEmbedded()
{
    return allianceHome() + QStringLiteral("?tdsourcetag=s_pctim_aiomsg");
}
}
