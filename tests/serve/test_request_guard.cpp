// Who may use the station's page: the guard's verdict on each kind of request.
#include <gtest/gtest.h>

#include <cctype>

#include "RequestGuard.h"

namespace {

using ovserve::RequestFacts;
using ovserve::RequestGuard;

// The near misses in the case table are built from this value: one with its last digit changed,
// and one that is only its first 16 digits.
const char kToken[] = "0123456789abcdef0123456789abcdef";

RequestGuard LoopbackGuard()
{
    // The port is part of each name, so the right host on port 8471 is refused like a foreign one.
    return RequestGuard(kToken, {"127.0.0.1:8470", "localhost:8470", "[::1]:8470"}, "http");
}

// The request is filled by position, in the order noted above the table; what serves both as the
// test's name and as the failure text.
struct GuardCase {
    const char* what;
    RequestFacts request;
    int status;  // 200: let through
};

class GuardVerdict : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardVerdict, Status)
{
    const GuardCase& c = GetParam();
    const ovserve::Verdict verdict = LoopbackGuard().Check(c.request);
    EXPECT_EQ(verdict.status, c.status) << c.what << ": " << verdict.reason;
    // A reason is given exactly when the request is refused, so a verdict of 200 carrying a text
    // fails as well.
    EXPECT_EQ(verdict.reason.empty(), c.status == 200) << c.what;
}

// method, host, origin, fetchSite, token, changes
const GuardCase kGuardCases[] = {
    {"a read of the page", {"GET", "127.0.0.1:8470", "", "", "", false}, 200},
    {"a read by the name localhost", {"GET", "localhost:8470", "", "", "", false}, 200},
    {"a read by IPv6 loopback", {"GET", "[::1]:8470", "", "", "", false}, 200},
    {"a read under a rebound name", {"GET", "attacker.example:8470", "", "", "", false}, 421},
    {"a read on another port of the same name", {"GET", "127.0.0.1:8471", "", "", "", false}, 421},
    {"a read without Host", {"GET", "", "", "", "", false}, 421},
    {"a change from the page itself", {"POST", "127.0.0.1:8470", "http://127.0.0.1:8470", "same-origin", kToken, true}, 200},
    {"a change from a program (no Origin)", {"POST", "127.0.0.1:8470", "", "", kToken, true}, 200},
    {"a change under a rebound name, with the token", {"POST", "attacker.example:8470", "", "", kToken, true}, 421},
    {"a change from another origin, with the token", {"POST", "127.0.0.1:8470", "http://127.0.0.1:9000", "same-site", kToken, true}, 403},
    {"a change from an https twin of the origin", {"POST", "127.0.0.1:8470", "https://127.0.0.1:8470", "", kToken, true}, 403},
    {"a change from a sandboxed page (Origin null)", {"POST", "127.0.0.1:8470", "null", "", kToken, true}, 403},
    {"a change marked cross-site", {"POST", "127.0.0.1:8470", "", "cross-site", kToken, true}, 403},
    {"a change without the token", {"POST", "127.0.0.1:8470", "http://127.0.0.1:8470", "", "", true}, 403},
    {"a change with a token one digit off", {"POST", "127.0.0.1:8470", "", "", "0123456789abcdef0123456789abcdee", true}, 403},
    {"a change with a prefix of the token", {"POST", "127.0.0.1:8470", "", "", "0123456789abcdef", true}, 403},
    {"a change by GET, with the token", {"GET", "127.0.0.1:8470", "", "", kToken, true}, 405},
    {"a change by PUT, with the token", {"PUT", "127.0.0.1:8470", "", "", kToken, true}, 405},
    {"a preflight of a change", {"OPTIONS", "127.0.0.1:8470", "http://evil.example", "", "", true}, 405},
};

// The case's words as its name: "a read of the page" is a_read_of_the_page.
std::string CaseName(const ::testing::TestParamInfo<GuardCase>& info)
{
    std::string name;
    // The test framework accepts only letters, digits and underscores in a case name, and no two
    // alike. Two cases whose words differ only in punctuation would end up with the same name.
    for (const char* c = info.param.what; *c != 0; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Requests, GuardVerdict, ::testing::ValuesIn(kGuardCases), CaseName);

TEST(RequestGuard, NoTokenAtAllMatchesNothing)
{
    // With no token set, an empty token in the request would compare equal. The guard has to
    // refuse it all the same, or every change that carries no token would pass.
    RequestGuard guard("", {"127.0.0.1:8470"}, "http");
    EXPECT_FALSE(guard.TokenMatches(""));
    EXPECT_EQ(guard.Check({"POST", "127.0.0.1:8470", "", "", "", true}).status, 403);
}

TEST(RequestGuard, HttpsServerOwnsOnlyItsHttpsOrigin)
{
    RequestGuard guard(kToken, {"station.example:8443"}, "https");
    EXPECT_TRUE(guard.OwnOrigin("https://station.example:8443"));
    EXPECT_FALSE(guard.OwnOrigin("http://station.example:8443"));
    // The own origin is only the start of this one, so a comparison by prefix would wrongly accept
    // it.
    EXPECT_FALSE(guard.OwnOrigin("https://station.example:8443.evil.example"));
}

TEST(Slots, OneMoreThanTheLimitIsRefusedUntilOneIsGiven)
{
    // With a limit of 2, first and second fill the slots and third is refused. The inner block
    // ends the life of second and third while first goes on holding.
    ovserve::Slots slots(2);
    ovserve::SlotHold first(slots);
    {
        ovserve::SlotHold second(slots);
        ovserve::SlotHold third(slots);
        EXPECT_TRUE(first.Held());
        EXPECT_TRUE(second.Held());
        EXPECT_FALSE(third.Held());
    }
    // second gave its slot back; third, never holding one, gave nothing.
    ovserve::SlotHold again(slots);
    // first and again now hold both slots. Had third given back a slot it never held, beyond would
    // get one here.
    ovserve::SlotHold beyond(slots);
    EXPECT_TRUE(again.Held());
    EXPECT_FALSE(beyond.Held());
}

TEST(NewToken, ThirtyTwoHexDigitsAndNewEachTime)
{
    const std::string a = ovserve::NewToken();
    const std::string b = ovserve::NewToken();
    ASSERT_EQ(a.size(), 32u);
    // Only lower-case digits count; an upper-case A to F would be found here and fail the test.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(IsLoopback, Addresses)
{
    for (const char* address : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(ovserve::IsLoopback(address)) << address;
    for (const char* address : {"0.0.0.0", "192.168.1.7", "::", "128.0.0.1", "localhost.example"})
        EXPECT_FALSE(ovserve::IsLoopback(address)) << address;
}

}  // namespace
