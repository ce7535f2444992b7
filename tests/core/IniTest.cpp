#include "TestEnv.h"

#include "core/Errors.h"
#include "core/UDm.h"

#include <QFile>

namespace {
// Returns an empty array when the file cannot be opened.
QByteArray contents(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

class Ini : public TestEnv { };

TEST_F(Ini, ValuesReadBackVerbatim)
{
    const QString path = configPath();
    // The last value is an empty QString, which must also read back as empty.
    const QStringList values = { QStringLiteral("a, b, c"), QStringLiteral("x=y=z"), QStringLiteral("\"quoted\" 'too'"),
        QStringLiteral("欢迎光临 本店"), QStringLiteral("   leading blanks"), QStringLiteral("C:\\pics\\logo.bmp"),
        QString() };
    for (int i = 0; i < values.size(); ++i)
        WriteIniString(path, QStringLiteral("Receipt"), QStringLiteral("k%1").arg(i), values[i]);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(ReadIniString(path, QStringLiteral("Receipt"), QStringLiteral("k%1").arg(i)), values[i]) << i;
}

TEST_F(Ini, WriteLeavesOtherKeysAndSectionsAlone)
{
    const QString path = configPath();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A hand-written file with a comment line and a blank line between its sections.
    f.write("; shop notes\n[Receipt]\ntitle=老王小卖部\ntip=谢谢惠顾\n\n[barcode]\nEdit1=a,b\n");
    f.close();

    WriteIniString(path, "Receipt", "tip", "欢迎再来");
    WriteIniString(path, "barcode", "Edit2", "new");
    // A section not yet in the file is added.
    WriteIniString(path, "server", "baseurl", "http://shop/");

    EXPECT_EQ(ReadIniString(path, "Receipt", "title"), QStringLiteral("老王小卖部"));
    EXPECT_EQ(ReadIniString(path, "Receipt", "tip"), QStringLiteral("欢迎再来"));
    EXPECT_EQ(ReadIniString(path, "barcode", "Edit1"), QStringLiteral("a,b"));
    EXPECT_EQ(ReadIniString(path, "barcode", "Edit2"), QStringLiteral("new"));
    EXPECT_EQ(ReadIniString(path, "server", "baseurl"), QStringLiteral("http://shop/"));
    // The comment, the section header and the untouched title keep their places at the start of
    // the file.
    EXPECT_TRUE(contents(path).startsWith("; shop notes\n[Receipt]\ntitle=老王小卖部\n"));
}

TEST_F(Ini, MissingFileSectionOrKeyReadsEmpty)
{
    // A file that does not exist reads as empty rather than throwing.
    EXPECT_EQ(ReadIniString(workDir() + "/nope.ini", "Receipt", "title"), QString());
    EXPECT_EQ(ReadIniString(configPath(), "Receipt", "title"), QString());
    WriteIniString(configPath(), "Receipt", "title", "x");
    EXPECT_EQ(ReadIniString(configPath(), "Receipt", "tip"), QString());
    EXPECT_EQ(ReadIniString(configPath(), "barcode", "title"), QString());
}

TEST_F(Ini, EnsureFileCreatesEmptyAndKeepsExisting)
{
    const QString fresh = workDir() + "/src/fresh.ini";
    EnsureFile(fresh);
    ASSERT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(contents(fresh).isEmpty());

    WriteIniString(fresh, "Receipt", "title", "keep me");
    const QByteArray before = contents(fresh);
    EnsureFile(fresh);
    // A second EnsureFile leaves an existing file's contents alone.
    EXPECT_EQ(contents(fresh), before);

    // A missing folder is not created; EnsureFile throws instead.
    EXPECT_THROW(EnsureFile(workDir() + "/no-such-folder/cofing.ini"), TallyoError);
}
