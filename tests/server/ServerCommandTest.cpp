// The tallyo-server program itself: account subcommands and serving on a port.
#include "ShopServerFixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
struct Outcome {
    int exitCode = -1;
    std::string output;
};

// Runs tallyo-server (or `program`) with `args`; as the user `as` when one is given.
Outcome runServer(const std::string& args, const std::string& input = "", const std::string& as = "",
    const std::string& program = TALLYO_SERVER_BINARY)
{
    // With no user given the command runs as the test's own user; otherwise runuser switches to
    // that account before starting the program.
    const std::string user = as.empty() ? std::string() : "runuser -u " + as + " -- ";
    // stderr is merged into the captured output because the tests look for the program's error
    // messages in it.
    const std::string cmd = user + program + " " + args + " 2>&1";
    Outcome o;
    // When input is given it is written with a trailing newline to the program's stdin through a
    // shell pipe, so a prompt for a PIN reads it as one line; without input the program gets the
    // test's own stdin.
    FILE* p = popen((input.empty() ? cmd : "printf '%s\\n' '" + input + "' | " + cmd).c_str(), "r");
    if (!p)
        return o;
    std::array<char, 512> buf {};
    // Output is read in pieces of at most 511 characters until end of file, and the pieces are
    // appended, so long lines arrive whole.
    while (fgets(buf.data(), buf.size(), p))
        o.output += buf.data();
    const int status = pclose(p);
    // pclose gives a wait status: a program killed by a signal leaves exitCode at -1, which no
    // expectation in these tests accepts.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

class ServerCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A random suffix gives each test its own folder; the database file inside is created by
        // the first command that names it.
        m_dir = fs::temp_directory_path() / ("tallyo-server-cmd-" + std::to_string(std::random_device()()));
        fs::create_directories(m_dir);
        // m_db is the option text that starts every command line, so each command of a test works
        // on the same file.
        m_db = "--db " + (m_dir / "shop.db").string();
    }
    // Removing the folder also removes any files the database created beside shop.db.
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
    std::string m_db;
};
}

TEST_F(ServerCommandTest, AccountsAreAddedChangedAndListed)
{
    EXPECT_EQ(runServer(m_db + " account add 13800000001 --pin 1234 --admin 1").exitCode, 0);
    EXPECT_EQ(runServer(m_db + " account add 13800000002 --sell 1", "5678").exitCode, 0); // PIN from stdin
    // A second add of an existing phone is refused with exit code 1 rather than changing the
    // account.
    Outcome dup = runServer(m_db + " account add 13800000002 --pin 5678");
    EXPECT_EQ(dup.exitCode, 1);
    EXPECT_NE(dup.output.find("exists already"), std::string::npos) << dup.output;
    Outcome badPhone = runServer(m_db + " account add 1380000 --pin 5678");
    EXPECT_EQ(badPhone.exitCode, 1);
    EXPECT_NE(badPhone.output.find("11 digits"), std::string::npos) << badPhone.output;
    // A two-digit PIN is refused, so this account is never created, which the list check below
    // confirms.
    EXPECT_EQ(runServer(m_db + " account add 13800000003 --pin 12").exitCode, 1);
    // set changes only the options it is given: the sell flag from the earlier add stays 1, which
    // the list below shows next to the new purchase flag.
    EXPECT_EQ(runServer(m_db + " account set 13800000002 --purchase 1 --pin 4321").exitCode, 0);
    EXPECT_EQ(runServer(m_db + " account set 13800000009 --sell 1").exitCode, 1);
    EXPECT_EQ(runServer(m_db + " account set 13800000002 --sell 2").exitCode, 1);

    const Outcome list = runServer(m_db + " account list");
    EXPECT_EQ(list.exitCode, 0);
    // The first column after the phone is the admin flag: the admin account shows 1 there and the
    // other account shows 0.
    EXPECT_NE(list.output.find("13800000001  1     0    0"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("13800000002  0     1    1"), std::string::npos) << list.output;
    EXPECT_EQ(list.output.find("13800000003"), std::string::npos);
    EXPECT_EQ(list.output.find("4321"), std::string::npos);
    // A missing --db exits with 2, kept apart from the 1 of a refused command.
    EXPECT_EQ(runServer("account list").exitCode, 2); // no --db
}

TEST_F(ServerCommandTest, ServesOnTheGivenPortUntilTerminated)
{
    ASSERT_EQ(runServer(m_db + " notice '今日盘点'").exitCode, 0);
    // The notice is one line of the tills' status bar: a second line is refused, the first notice stays.
    const Outcome twoLines = runServer(m_db + " notice \"$(printf '今日盘点\\n明日休息')\"");
    EXPECT_EQ(twoLines.exitCode, 1);
    EXPECT_NE(twoLines.output.find("one line"), std::string::npos) << twoLines.output;
    const std::string out = (m_dir / "out.txt").string();
    // --port 0 lets the system pick a free port; the test learns the port in use from
    // program.port().
    const ServerProgram program(m_db + " --host 127.0.0.1 --port 0", out);
    const int port = program.port();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    // The notice set by the earlier command is read from the same database file and served over
    // HTTP.
    auto res = client.Get("/pcNotice");
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("今日盘点"), std::string::npos) << res->body;
}

TEST_F(ServerCommandTest, ADatabaseOfAnotherUserIsOpenedOnlyByThatUser)
{
    // Only root can chown the files to another user, so other users skip the test.
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the database to another user";
    ASSERT_EQ(runServer(m_db + " account add 13800000001 --pin 1234 --admin 1").exitCode, 0);
    // The shop's folder and files belong to the server's own user (here: nobody).
    const uid_t nobody = 65534;
    // Every entry in the folder is chowned, not only shop.db, so any side files the database keeps
    // go to the same owner.
    for (const auto& entry : fs::directory_iterator(m_dir))
        ASSERT_EQ(chown(entry.path().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(m_dir.c_str(), nobody, nobody), 0);
    // With mode 0750 other users cannot enter the folder, which is why daemon gets "Permission
    // denied".
    fs::permissions(m_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // The other users run a copy that they can reach, wherever the build is.
    const fs::path bin = m_dir.string() + "-bin";
    fs::create_directories(bin);
    fs::copy_file(TALLYO_SERVER_BINARY, bin / "tallyo-server", fs::copy_options::overwrite_existing);
    fs::permissions(bin,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    fs::permissions(bin / "tallyo-server",
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec);
    struct Case {
        const char* as; // runuser's user, or "" for root itself
        int exitCode;
        const char* says;
    };
    // Root is refused with a hint, daemon cannot open the file, and only the owner lists the
    // account.
    const Case cases[] = {
        { "", 1, "belongs to nobody: run the command as that user, e.g. sudo -u nobody" },
        { "daemon", 1, "cannot be opened (Permission denied); it belongs to nobody" },
        { "nobody", 0, "13800000001" },
    };
    for (const Case& c : cases) {
        const Outcome o = runServer(m_db + " account list", "", c.as, (bin / "tallyo-server").string());
        EXPECT_EQ(o.exitCode, c.exitCode) << c.as << ": " << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.as << ": " << o.output;
    }
    // Root left nothing of its own beside the database that the server could not write.
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        struct stat st { };
        ASSERT_EQ(stat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody) << entry.path();
    }
    // TearDown removes only m_dir, so the folder with the binary copy is removed here.
    fs::remove_all(bin);
}
