// Runs the built program (main() and all) headless in folders of its own, and follows
// its start-up through what it asks the shop server, the files it makes and the tips
// and boxes it shows (logged under "tallyo.shown").
#include "FakeShopServer.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace {
const QString kGreeting = QStringLiteral("tip: 客官您好 / Tallyo已启动");
const std::string kScanned = R"({"status":"200","data":{"phone":"13912345678"}})";
const std::string kNotScanned = R"({"status":"401","msg":"wait"})";
const std::string kRights = R"({"status":"200","data":{"admin":1,"purchase":0,"sell":0}})";

class ProgramStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_app.isValid() && m_work.isValid());
        // The executable's folder holds the database: a copy of the program gets one of
        // its own.
        const QString program = m_app.filePath(QStringLiteral("tallyo"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TALLYO_BINARY), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        m_process.setProgram(program);
        m_process.setWorkingDirectory(m_work.path());
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tallyo.shown=true"));
        m_process.setProcessEnvironment(env);
    }

    void TearDown() override
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // The configuration file in the working folder, pointing at the fake shop server.
    void configure(const QString& folder = QString())
    {
        const QString dir = folder.isEmpty() ? m_work.filePath(QStringLiteral("src")) : folder;
        ASSERT_TRUE(QDir().mkpath(dir));
        QFile ini(dir + QStringLiteral("/cofing.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[server]\nbaseurl=%1\n").arg(m_server.baseUrl()).toUtf8());
    }

    // The program as its package installs it: bin/tallyo beside share/tallyo/labels with
    // the shipped label templates; the user's data directory ($XDG_DATA_HOME) is a folder
    // of its own, and the program runs from yet another one.
    void install()
    {
        const QDir root(m_app.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("share/tallyo/labels")));
        const QString program = m_app.filePath(QStringLiteral("bin/tallyo"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TALLYO_BINARY), program));
        QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
        m_process.setProgram(program);
        for (const QString& name : kTemplates)
            ASSERT_TRUE(
                QFile::copy(builtTemplate(name), m_app.filePath(QStringLiteral("share/tallyo/labels/") + name)));
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_xdgData.path());
        m_process.setProcessEnvironment(env);
    }

    static QString builtTemplate(const QString& name)
    {
        return QFileInfo(QStringLiteral(TALLYO_BINARY)).absolutePath() + QStringLiteral("/src/") + name;
    }

    static QByteArray contents(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QString dataFile(const QString& name) const { return m_xdgData.filePath(QStringLiteral("tallyo/") + name); }

    const QStringList kTemplates { QStringLiteral("U9030.fr3"), QStringLiteral("U2515.fr3"),
        QStringLiteral("U4030.fr3") };

    void start()
    {
        m_process.start();
        ASSERT_TRUE(m_process.waitForStarted(5000));
    }

    // What the program showed so far: "tip: ..." and "box: ..." lines, in order.
    QStringList shown()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        QStringList out;
        for (const QString& line : m_output.split(u'\n'))
            if (line.startsWith(QStringLiteral("tallyo.shown: ")))
                out << line.mid(14).trimmed();
        return out;
    }

    QString databaseFile() const { return m_app.filePath(QStringLiteral("src/sql.mdb")); }

    QTemporaryDir m_app;
    QTemporaryDir m_work;
    QTemporaryDir m_xdgData;
    QProcess m_process;
    QString m_output;
    FakeShopServer m_server;
};
} // namespace

TEST_F(ProgramStart, LoginFirstThenTheDatabaseThenTheGreeting)
{
    configure();
    m_server.setReply("pcIsLogin", kNotScanned);
    m_server.setReply("pcGetAccess", kRights);
    start();
    // The login polls every three seconds; nothing else has happened yet.
    QTRY_VERIFY(m_server.count("pcIsLogin") >= 1);
    EXPECT_FALSE(QFile::exists(databaseFile()));
    EXPECT_EQ(m_server.count("pcGetAccess"), 0);
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_EQ(m_process.state(), QProcess::Running);

    m_server.setReply("pcIsLogin", kScanned);
    QTRY_VERIFY(shown().contains(kGreeting));
    EXPECT_TRUE(QFile::exists(databaseFile()));
    EXPECT_EQ(shown(), QStringList { kGreeting });
    // The session start asks for the rights, then for the notice.
    const QStringList targets = m_server.targets();
    const auto firstOf = [&targets](const QString& path) {
        for (int i = 0; i < targets.size(); ++i)
            if (targets[i].startsWith(path))
                return i;
        return -1;
    };
    EXPECT_GE(firstOf(QStringLiteral("/pcGetAccess")), 0);
    EXPECT_GT(firstOf(QStringLiteral("/pcNotice")), firstOf(QStringLiteral("/pcGetAccess")));
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(ProgramStart, ADatabaseThatCannotBeOpenedIsNamedAndNotGreeted)
{
    configure();
    // A folder where the database file should be: SQLite cannot open it.
    ASSERT_TRUE(QDir(m_app.path()).mkpath(QStringLiteral("src/sql.mdb")));
    m_server.setReply("pcIsLogin", kScanned);
    m_server.setReply("pcGetAccess", kRights);
    start();
    QTRY_VERIFY(!shown().isEmpty());
    const QStringList lines = shown();
    ASSERT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("box: Tallyo / 无法打开数据库 ") + databaseFile()))
        << lines[0].toStdString();
    // The code's hold before the window showed it, then the tick that logged in.
    EXPECT_EQ(m_server.count("pcIsLogin"), 2);
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(ProgramStart, WithoutASrcFolderTheConfigurationFileIsStillMade)
{
    // No src/ in the working folder: the program makes it and the empty file, and the
    // login comes up with no error box in the way.
    start();
    QTRY_VERIFY(QFile::exists(m_work.filePath(QStringLiteral("src/cofing.ini"))));
    EXPECT_EQ(QFile(m_work.filePath(QStringLiteral("src/cofing.ini"))).size(), 0);
    processEvents(500);
    EXPECT_EQ(shown(), QStringList {});
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(ProgramStart, InstalledTheFirstStartMakesTheDataDirectoryWithTheTemplates)
{
    install();
    start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dataFile(QStringLiteral("cofing.ini"))), 10000);
    EXPECT_EQ(QFile(dataFile(QStringLiteral("cofing.ini"))).size(), 0);
    for (const QString& name : kTemplates) {
        EXPECT_EQ(contents(dataFile(name)), contents(builtTemplate(name))) << name.toStdString();
        EXPECT_TRUE(QFileInfo(dataFile(name)).isWritable()) << name.toStdString();
    }
    // Nothing in the working folder nor beside the program.
    EXPECT_FALSE(QFileInfo::exists(m_work.filePath(QStringLiteral("src"))));
    EXPECT_FALSE(QFileInfo::exists(m_app.filePath(QStringLiteral("bin/src"))));
    processEvents(500);
    EXPECT_EQ(shown(), QStringList {});
    EXPECT_EQ(m_process.state(), QProcess::Running);
}

TEST_F(ProgramStart, InstalledItKeepsItsDatabaseAndSettingsInTheDataDirectoryAndTheOwnersTemplates)
{
    install();
    configure(m_xdgData.filePath(QStringLiteral("tallyo")));
    const QByteArray config = contents(dataFile(QStringLiteral("cofing.ini")));
    // A template the owner changed is never replaced by the shipped one.
    const QByteArray edited = "<label width=\"25\" height=\"15\"><text name=\"Memo1\">mine</text></label>\n";
    {
        QFile own(dataFile(QStringLiteral("U2515.fr3")));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write(edited);
    }
    m_server.setReply("pcIsLogin", kScanned);
    m_server.setReply("pcGetAccess", kRights);
    start();
    // The login reached the fake server named in the data directory's settings.
    QTRY_VERIFY_WITH_TIMEOUT(shown().contains(kGreeting), 10000);
    EXPECT_TRUE(QFile::exists(dataFile(QStringLiteral("sql.mdb"))));
    EXPECT_EQ(contents(dataFile(QStringLiteral("cofing.ini"))), config);
    EXPECT_EQ(contents(dataFile(QStringLiteral("U2515.fr3"))), edited);
    EXPECT_EQ(contents(dataFile(QStringLiteral("U9030.fr3"))), contents(builtTemplate(QStringLiteral("U9030.fr3"))));
    EXPECT_FALSE(QFileInfo::exists(m_work.filePath(QStringLiteral("src"))));
    EXPECT_FALSE(QFileInfo::exists(m_app.filePath(QStringLiteral("bin/src"))));
    EXPECT_EQ(m_process.state(), QProcess::Running);
}
