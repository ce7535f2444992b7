/*
 * Drives AttendanceClient against the fake server from TestEnv. Each case sets the canned reply
 * for one request path, calls the matching client method and checks three things: how the raw
 * reply was judged, how loosely typed JSON fields were read, and which AttendanceOutcome came
 * back. Every client is built with a phone number. All cases share the one server, so each
 * setReply replaces the earlier reply for that path.
 */
#include "TestEnv.h"

#include "attendance/AttendanceClient.h"
#include "core/Errors.h"

class AttendanceRequests : public TestEnv { };

// The word check runs on the raw text before any decoding. "<html>status 500</html>" is
// MissingWord. {"msg":"is_sign missing"} has the word only inside a value, so it passes the check,
// decodes, and leaves signedIn false. signedIn is true for "1" as a string and 1 as a number, but
// not for "11". A status of 401 beside is_sign 1 does not change it.
TEST_F(AttendanceRequests, TheRequiredWordIsCheckedOnTheRawTextBeforeDecoding)
{
    AttendanceClient client("13800000000");
    struct Case {
        const char* reply;
        AttendanceClient::Reply judged;
        bool signedIn;
    };
    const Case cases[] = {
        { "", AttendanceClient::Reply::Empty, false },
        { "<html>status 500</html>", AttendanceClient::Reply::MissingWord, false }, // lacks "is_sign"
        { R"({"is_sign":"1"})", AttendanceClient::Reply::Decoded, true },
        { R"({"is_sign":1,"status":401})", AttendanceClient::Reply::Decoded, true },
        { R"({"is_sign":"11"})", AttendanceClient::Reply::Decoded, false },
        { R"({"msg":"is_sign missing"})", AttendanceClient::Reply::Decoded, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        server->setReply("pcSaleClick", c.reply);
        const auto state = client.clockState();
        EXPECT_EQ(state.reply, c.judged);
        EXPECT_EQ(state.signedIn, c.signedIn);
    }
    // The word is there but the text is no JSON object: the decoding error.
    server->setReply("pcGoClick", "status: ok");
    EXPECT_THROW(client.clockIn(), TallyoError);
    server->setReply("pcGoClick", R"(["status"])");
    EXPECT_THROW(client.clockIn(), TallyoError);
}

TEST_F(AttendanceRequests, RecordsAndStaffArrays)
{
    AttendanceClient client("13800000000");
    // A numeric status 200 comes back as the string "200". A "phone" field that is an object
    // rather than an array gives no records, not an error. The query number reaches the server as
    // the same text, spaces and ampersand included.
    server->setReply("pcQueryLog", R"({"status":200,"phone":{"date":"not an array"}})");
    auto records = client.records(QString("139 & 1"));
    EXPECT_EQ(records.status, "200");
    EXPECT_TRUE(records.records.isEmpty());
    EXPECT_EQ(server->lastParams("pcQueryLog").at("queryphone"), "139 & 1");

    // A numeric date is read as its digit string, and a missing login_out_time becomes an empty
    // field. Called without a number, records() sends no queryphone parameter at all.
    server->setReply("pcQueryLog", R"({"status":"200","phone":[{"date":20260520,"login_time":"9:00"}]})");
    records = client.records();
    ASSERT_EQ(records.records.size(), 1);
    EXPECT_EQ(records.records[0], (AttendanceRecord { "20260520", "9:00", "" }));
    EXPECT_EQ(server->lastParams("pcQueryLog").count("queryphone"), 0u);

    // There is one entry per array element. A numeric phone becomes its digits, and an element
    // without a phone gives an empty string.
    server->setReply("pcGetSalePhone", R"({"status":200,"data":[{"phone":13911112222},{"name":"x"}]})");
    EXPECT_EQ(client.staff().phones, (QStringList { "13911112222", "" }));
}

// The same status can mean different things per request. For pcGoClick, 401 is Done, but for
// pcLoginOut it is Failed. For pcQueryLog, 401 is NoRecords even when records are present. An
// empty or absent array is Empty. For pcSaleClick only is_sign matters, so even 0 is Done.
TEST_F(AttendanceRequests, EachStatusGivesItsOutcome)
{
    AttendanceClient client("13800000000");
    using Out = AttendanceOutcome;
    struct Case {
        const char* path;
        const char* reply;
        Out outcome;
    };
    const Case cases[] = {
        { "pcGoClick", R"({"status":200})", Out::Done },
        { "pcGoClick", R"({"status":"401"})", Out::Done }, // clocked in already
        { "pcGoClick", R"({"status":500})", Out::Failed },
        { "pcGoClick", "", Out::NoReply },
        { "pcLoginOut", R"({"status":"200"})", Out::Done },
        { "pcLoginOut", R"({"status":401})", Out::Failed },
        { "pcLoginOut", R"({"msg":"no word"})", Out::MissingWord },
        { "pcQueryLog", R"({"status":200,"phone":[{"date":"d"}]})", Out::Done },
        { "pcQueryLog", R"({"status":200,"phone":[]})", Out::Empty },
        { "pcQueryLog", R"({"status":200})", Out::Empty },
        { "pcQueryLog", R"({"status":401,"phone":[{"date":"d"}]})", Out::NoRecords },
        { "pcQueryLog", R"({"status":500})", Out::NoRecords },
        { "pcGetSalePhone", R"({"status":200,"data":[{"phone":"139"}]})", Out::Done },
        { "pcGetSalePhone", R"({"status":200,"data":{}})", Out::Empty },
        { "pcGetSalePhone", R"({"status":401})", Out::NoRecords },
        { "pcGetSalePhone", R"({"status":"500"})", Out::Failed },
        { "pcSaleClick", R"({"is_sign":0})", Out::Done },
        { "pcSaleClick", R"({"status":200})", Out::MissingWord },
    };
    // The path picks the client method. Any path not named here falls through to clockState, which
    // is the pcSaleClick request.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.reply);
        server->setReply(c.path, c.reply);
        const std::string path = c.path;
        Out got;
        if (path == "pcGoClick")
            got = client.clockIn().outcome;
        else if (path == "pcLoginOut")
            got = client.clockOut().outcome;
        else if (path == "pcQueryLog")
            got = client.records().outcome;
        else if (path == "pcGetSalePhone")
            got = client.staff().outcome;
        else
            got = client.clockState().outcome;
        EXPECT_EQ(got, c.outcome);
    }
}
