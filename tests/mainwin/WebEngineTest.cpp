// The alliance window with the real browser engine, on a real (virtual) X display: the
// engine module is loaded when the window opens, starts in a program that was not
// built against it, and shows the alliance page, here served by a local test server
// that the engine is told stands for the alliance site.
#include "TestEnv.h"

#include "core/Session.h"
#include "core/SiteAddresses.h"
#include "mainwin/UnitBusiness.h"
#include "mainwin/UnitMain.h"
#include "gui/platform/WebView.h"

#include <QFile>
#include <QUrl>

#include <httplib.h>

#include <mutex>
#include <thread>

namespace {
bool mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    maps.open(QIODevice::ReadOnly);
    return maps.readAll().contains(name);
}

// The alliance site on 127.0.0.1: its page computes its title with a script from the
// address it was loaded from.
class AllianceSite {
public:
    AllianceSite()
    {
        m_server.Get("/index.html", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(req.target);
            }
            res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>静态标题</title></head>"
                            "<body style=\"margin:0\"><div style=\"background:#ff0000;width:300px;height:200px\">"
                            "</div><script>"
                            "document.title = '商盟 ' + (6 * 7) + ' ' + location.host + location.pathname"
                            " + location.search;"
                            "</script></body></html>",
                "text/html; charset=utf-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~AllianceSite()
    {
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};
} // namespace

class WebEngineAlliance : public TestEnv { };

TEST_F(WebEngineAlliance, AllianceWindowShowsTheSitesPageInTheEmbeddedEngine)
{
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TALLYO_WEBENGINE_MODULE), appDir() + QStringLiteral("/tallyo_webengine.so")));
    AllianceSite site;
    const QUrl alliance(SiteAddresses::allianceEmbedded());
    // The engine reads its switches once, when it starts: the alliance host goes to the
    // local server, and no proxy of the machine is asked.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags += " --no-proxy-server --host-resolver-rules=\"MAP " + alliance.host().toUtf8()
        + " 127.0.0.1:" + QByteArray::number(site.port()) + "\"";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());

    TFormMain main;
    WriteIniString(configPath(), "server", "baseurl", server->baseUrl());
    main.login = [] {
        session().user = kLocalUser;
        return true;
    };
    ASSERT_TRUE(main.FormCreate());
    main.show();
    processEvents(100);
    // Until the alliance window opens, the program carries no browser engine.
    EXPECT_FALSE(mapped("tallyo_webengine"));
    EXPECT_FALSE(mapped("libQt6WebEngineCore"));

    main.dxBarLargeButton3Click();
    auto* business = qobject_cast<TFormBusiness*>(main.findChildWindow(QStringLiteral("商盟")));
    ASSERT_TRUE(business);
    EXPECT_TRUE(mapped("libQt6WebEngineCore"));
    ASSERT_TRUE(business->WebBrowser1->usesEngine());
    QWidget* engine = nullptr;
    for (QWidget* child : business->WebBrowser1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->metaObject()->className() == QByteArray("QWebEngineView"))
            engine = child;
    ASSERT_TRUE(engine);

    const QString expected
        = QStringLiteral("商盟 42 ") + alliance.host() + alliance.path() + QLatin1Char('?') + alliance.query();
    QTRY_COMPARE_WITH_TIMEOUT(engine->property("title").toString(), expected, 60000);
    EXPECT_EQ(engine->property("url").toUrl(), alliance);
    // And it is drawn: the page's red block is on screen.
    QTRY_VERIFY(engine->grab().toImage().pixelColor(50, 50) == QColor(255, 0, 0));
    const std::vector<std::string> requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(QString::fromStdString(requests[0]), alliance.path() + QLatin1Char('?') + alliance.query());

    // Closing and opening the window again keeps the engine working.
    main.findChildWindow(QStringLiteral("商盟"))->close();
    processEvents(100);
    main.dxBarLargeButton3Click();
    business = qobject_cast<TFormBusiness*>(main.findChildWindow(QStringLiteral("商盟")));
    ASSERT_TRUE(business);
    ASSERT_TRUE(business->WebBrowser1->usesEngine());
    QTRY_VERIFY(site.requests().size() == 2u);
    for (QWidget* w : main.childWindows())
        delete w;
}
