// The HTTP side under abuse: slow and idle connections, connection floods, huge bodies.
#include "RawClient.h"
#include "ShopServerFixture.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <set>

using namespace std::chrono_literals;

namespace {
// Resident memory of this process (the server runs in it), in kB.
long long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}
}

class ServerLimitTest : public ShopServerTest { };

TEST_F(ServerLimitTest, SlowAndIdleConnectionsDoNotHoldUpATill)
{
    struct Case {
        const char* name;
        int addresses; // the 8 slow and 40 idle connections come from this many machines
        int refusedAtOnce; // connections beyond 8 per address
    };
    for (const Case& tc : { Case { "one machine", 1, 40 }, Case { "six machines", 6, 0 } }) {
        SCOPED_TRACE(tc.name);
        // Nothing is cut off or closed for its time while a case runs: what the till meets
        // is the limits alone, however slowly the machine runs.
        m_http.requestTimeoutMs = 10 * 60 * 1000;
        m_http.idleTimeoutMs = 10 * 60 * 1000;
        restart();
        auto from = [&](int i) { return "127.0.0." + std::to_string(2 + i % tc.addresses); };

        std::vector<std::unique_ptr<RawClient>> slow, idle;
        for (int i = 0; i < 8; ++i) {
            slow.push_back(std::make_unique<RawClient>(m_port, from(i)));
            ASSERT_TRUE(slow.back()->send("GET /pcNotice HTTP/1.1\r\nHo")); // and no more
        }
        ASSERT_TRUE(eventually([&] { return m_admitted == 8; })) << "the slow ones are in before the idle ones";
        for (int i = 0; i < 40; ++i)
            idle.push_back(std::make_unique<RawClient>(m_port, from(8 + i)));
        ASSERT_TRUE(eventually([&] { return m_admitted + m_refused == 48; }));
        EXPECT_EQ(m_refused, tc.refusedAtOnce);

        // Answered while every one of them is held (a server that made the till wait for
        // them would keep it past the fixture client's patience).
        int http = 0;
        const auto reply = get("pcGetAccess", { { "phone", kCashier } }, &http);
        EXPECT_EQ(statusOf(reply), "200") << "a till waited behind slow and idle connections";

        // The refused ones were told so; the others stay open until the server stops.
        m_server->stop();
        int refused = 0;
        int closedIdle = 0;
        for (auto& c : idle) {
            const std::string answer = c->readAll(kAnswerWait);
            if (httpStatusOf(answer) == 503) {
                ++refused;
                EXPECT_EQ(statusOf(nlohmann::json::parse(bodyOf(answer), nullptr, false)), "503");
            } else if (answer.empty()) {
                ++closedIdle;
            }
        }
        EXPECT_EQ(refused, tc.refusedAtOnce);
        EXPECT_EQ(closedIdle, 40 - tc.refusedAtOnce);
    }
}

TEST_F(ServerLimitTest, SlowAndIdleConnectionsAreClosedWhenTheirTimeIsUp)
{
    m_http.requestTimeoutMs = 1500;
    m_http.idleTimeoutMs = 1000;
    std::mutex mutex;
    std::vector<std::string> lines;
    m_http.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    restart();
    std::vector<std::unique_ptr<RawClient>> trickling, idle;
    for (int i = 0; i < 8; ++i) {
        trickling.push_back(std::make_unique<RawClient>(m_port, "127.0.0." + std::to_string(2 + i)));
        ASSERT_TRUE(trickling.back()->send("G"));
        idle.push_back(std::make_unique<RawClient>(m_port, "127.0.0." + std::to_string(20 + i)));
    }

    // A byte every 100 ms to each trickling connection, whose request never ends: each
    // byte comes well within any per-read time-out, so only the request's deadline ends it.
    const std::string rest = "ET /pcNotice HTTP/1.1\r\nHost: x\r\n";
    std::vector<bool> cut(trickling.size(), false);
    size_t k = 0;
    const bool allCut = eventually([&] {
        for (size_t i = 0; i < trickling.size(); ++i)
            cut[i] = cut[i] || !trickling[i]->send(std::string(1, rest[k % rest.size()]));
        ++k;
        const auto open = std::find(cut.begin(), cut.end(), false);
        if (open == cut.end())
            return true;
        // The client's pace, cut short when the server closes the connection.
        const size_t i = static_cast<size_t>(open - cut.begin());
        cut[i] = trickling[i]->closedWithin(100ms);
        return false;
    });
    EXPECT_TRUE(allCut) << "trickling connections kept open by their bytes";

    for (auto& c : idle) {
        EXPECT_EQ(c->readAll(kAnswerWait), "");
        EXPECT_TRUE(c->closedWithin(1s)) << "an idle connection stayed open past its idle time";
    }

    // Each trickling connection, and none other, was cut off mid-request, not before its deadline.
    std::lock_guard lock(mutex);
    const std::regex cutOff(R"( (127\.0\.0\.\d+) - - account=- http=- status=- (\d+)ms cut off )");
    std::set<std::string> cutFrom;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_search(line, m, cutOff))
            continue;
        cutFrom.insert(m[1]);
        EXPECT_GE(std::stoll(m[2]), 1490) << line; // the waits round to whole milliseconds
    }
    std::set<std::string> expected;
    for (int i = 0; i < 8; ++i)
        expected.insert("127.0.0." + std::to_string(2 + i));
    EXPECT_EQ(cutFrom, expected);
}

TEST_F(ServerLimitTest, PastTheGlobalCapConnectionsAreRefusedAtOnce)
{
    m_http.maxConnections = 6;
    // Not closed for their idleness while the test runs: no place frees on its own.
    m_http.idleTimeoutMs = 10 * 60 * 1000;
    restart();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 6; ++i)
        held.push_back(std::make_unique<RawClient>(m_port, "127.0.0." + std::to_string(2 + i)));
    ASSERT_TRUE(eventually([&] { return m_admitted == 6; }));
    // Refused, not kept waiting for a place (which would come only after the answer's wait).
    const std::string answer = RawClient::request(m_port, "127.0.0.1", "GET /pcNotice HTTP/1.1");
    EXPECT_EQ(httpStatusOf(answer), 503) << answer;
    EXPECT_EQ(statusOf(nlohmann::json::parse(bodyOf(answer), nullptr, false)), "503");
    held.clear();
    // Once they are gone, the server serves again.
    std::string later;
    EXPECT_TRUE(eventually([&] {
        later = RawClient::request(m_port, "127.0.0.1", "GET /pcNotice HTTP/1.1");
        return httpStatusOf(later) == 200;
    })) << later;
}

TEST_F(ServerLimitTest, BodiesPastTheLimitAreRefusedBeforeTheyAreRead)
{
    struct Case {
        const char* name;
        std::string head;
        bool chunked;
        int status;
    };
    const std::string post = "POST /pcLogin HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    const Case cases[] = {
        { "chunked", post + "Transfer-Encoding: chunked\r\n\r\n", true, 411 },
        { "announced length", post + "Content-Length: 104857600\r\n\r\n", false, 413 },
        { "no length", post + "\r\n", false, 411 },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const long long before = residentKb();
        RawClient c(m_port);
        ASSERT_TRUE(c.send(tc.head));
        // Streams up to 100 MB; the server must stop taking it long before the end.
        const std::string piece(64 * 1024, 'a');
        std::string chunk = piece;
        if (tc.chunked) {
            char size[16];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            chunk = size + piece + "\r\n";
        }
        size_t sent = 0;
        while (sent < 100u * 1024 * 1024 && c.send(chunk))
            sent += piece.size();
        EXPECT_LT(sent, 16u * 1024 * 1024) << "the server went on taking the body";
        EXPECT_LT(residentKb() - before, 32 * 1024) << "the body was buffered";
    }
    // Refused with the envelope when the client reads the answer before sending more.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        RawClient c(m_port);
        ASSERT_TRUE(c.send(tc.head));
        const std::string answer = c.readAll(kAnswerWait);
        EXPECT_EQ(httpStatusOf(answer), tc.status) << answer.substr(0, 200);
        EXPECT_EQ(statusOf(nlohmann::json::parse(bodyOf(answer), nullptr, false)), std::to_string(tc.status));
    }
    // The server goes on; a form within the limit still works.
    EXPECT_EQ(statusOf(get("pcNotice", {})), "200");
}

TEST_F(ServerLimitTest, HeadersPastTheirLimitAreRefusedWithoutBeingKept)
{
    RawClient c(m_port);
    ASSERT_TRUE(c.send("GET /pcNotice HTTP/1.1\r\nHost: x\r\n"));
    const std::string header = "X-Filler: " + std::string(4000, 'f') + "\r\n";
    size_t sent = 0;
    while (sent < 64u * 1024 * 1024 && c.send(header))
        sent += header.size();
    EXPECT_LT(sent, 16u * 1024 * 1024) << "the server went on reading headers";
    RawClient d(m_port);
    std::string head = "GET /pcNotice HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 20; ++i)
        head += header;
    ASSERT_TRUE(d.send(head + "\r\n"));
    const std::string answer = d.readAll(kAnswerWait);
    EXPECT_EQ(httpStatusOf(answer), 431) << answer.substr(0, 200);
}

TEST_F(ServerLimitTest, AConnectionFreesItsPlaceAsSoonAsItsCloseIsSeen)
{
    // A client holding all its 8 connections reconnects as soon as the server tells one
    // that it closes, or as soon as it has closed one itself. The answers' log lines are
    // held up: the workers that wrote them are not done with their connections yet, and
    // the new connections must be let in all the same.
    struct Case {
        const char* name;
        const char* header; // of the first requests
        int requestsPerConnection;
        bool clientCloses; // after the answer, rather than the server
    };
    const Case cases[] = {
        { "the client asks to close", "Connection: close\r\n", 100, false },
        { "the connection's last request", "", 1, false },
        { "the client closes a kept-alive connection", "", 100, true },
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Opened when the case ends, however it ends: the workers are let go.
        struct Gate {
            std::mutex mutex;
            std::condition_variable opened;
            bool closed = true;
            void open()
            {
                {
                    std::lock_guard lock(mutex);
                    closed = false;
                }
                opened.notify_all();
            }
        };
        auto gate = std::make_shared<Gate>();
        const std::unique_ptr<Gate, void (*)(Gate*)> opener(gate.get(), [](Gate* g) { g->open(); });
        m_http.log = [gate](const std::string& line) {
            if (line.find(" GET /pcNotice ") == std::string::npos)
                return;
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return !gate->closed; });
        };
        m_http.maxRequestsPerConnection = tc.requestsPerConnection;
        restart();
        const std::string from = "127.0.0.9";
        std::vector<std::unique_ptr<RawClient>> first, again;
        for (int i = 0; i < 8; ++i) {
            first.push_back(std::make_unique<RawClient>(m_port, from));
            ASSERT_TRUE(first.back()->send(std::string("GET /pcNotice HTTP/1.1\r\nHost: x\r\n") + tc.header + "\r\n"));
        }
        for (auto& c : first) {
            const std::string answer = c->readAnswer(kAnswerWait);
            EXPECT_EQ(httpStatusOf(answer), 200) << answer;
            EXPECT_EQ(answer.find("Connection: close\r\n") == std::string::npos, tc.clientCloses) << answer;
        }
        if (tc.clientCloses)
            first.clear();
        for (int i = 0; i < 8; ++i) {
            again.push_back(std::make_unique<RawClient>(m_port, from));
            ASSERT_TRUE(again.back()->send("GET /pcNotice HTTP/1.1\r\nHost: x\r\n\r\n"));
        }
        for (auto& c : again) {
            const std::string answer = c->readAnswer(kAnswerWait);
            EXPECT_EQ(httpStatusOf(answer), 200) << answer.substr(0, 300);
        }
        gate->open();
        first.clear();
        again.clear();
        m_server.reset(); // its workers are done with the log before the gate goes
    }
}
