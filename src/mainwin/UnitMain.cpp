#include "mainwin/UnitMain.h"

#include "core/Paths.h"
#include "core/UDm.h"
#include "core/uGetDataThread.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>

TFormMain::TFormMain(QWidget* parent)
    : QMainWindow(parent)
    , Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Tallyo"));
    const QString designTexts[4] = {QStringLiteral("当前版本:2.6"), QStringLiteral("当前用户名:"),
                                    QStringLiteral("官方网站 :  "), QString()};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(designTexts[i], this);
        m_panels[i]->setObjectName(QStringLiteral("panel%1").arg(i));
        statusBar()->addWidget(m_panels[i], i == 3 ? 1 : 0);
    }
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    login = [] {
        session().user = kLocalUser;
        return true;
    };
}

bool TFormMain::FormCreate()
{
    Session& s = session();
    s.configPath = QStringLiteral("%1%2").arg(Paths::currentDir(), QStringLiteral("/src/cofing.ini"));
    EnsureFile(s.configPath);
    ServerConfig::loadFromConfig(s.configPath);
    s.token = RandomString(11);
    if (!login())
        return false;

    resize(1024, 800);
    Timer1->setInterval(3600000);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    if (s.isLocal()) {
        s.role = QStringLiteral("boss");
    } else if (s.user.size() == 11) {
        s.role = roleFromRights(s.admin, s.sell, s.purchase);
    }
    if (auto text = userDisplayText(s.user)) {
        m_panels[1]->setText(*text);
        setWindowTitle(QStringLiteral("Tallyo"));
    }
    return true;
}
