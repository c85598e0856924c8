#include "web/trust/QVEarlyChallenges.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace orvane;

namespace {

QVHTTPAuthentication::ProtectionSpace space(const std::string& host, std::int32_t port)
{
    QVHTTPAuthentication::ProtectionSpace s;
    s.protocol = "http";
    s.host = host;
    s.port = port;
    s.realm = "Staff";
    return s;
}

// Plays a story of events and writes down what the rules answered:
//   "early N" / "late N"  challenge N of 127.0.0.1:8080 came before / after the start
//   "other N"            challenge N of another server came before the start
//   "cancel N"           WebKit cancelled challenge N
//   "answer N"           the program answered challenge N
//   "start"              the main frame started its load (answers the ids to ask)
//   "failed URL"         the load of URL failed as cancelled (answers restart or not)
std::string play(const std::string& story)
{
    QVEarlyChallenges rules;
    std::istringstream in(story);
    std::string word, result;
    auto note = [&](const std::string& s) { result += (result.empty() ? "" : " ") + s; };
    while (in >> word) {
        std::uint64_t id = 0;
        if (word == "early" || word == "late" || word == "other") {
            in >> id;
            bool held = rules.arrived(id, word == "other" ? space("localhost", 8080) : space("127.0.0.1", 8080), word != "late");
            note(held ? "held" : "ask");
        } else if (word == "cancel") {
            in >> id;
            rules.cancelledByWebKit(id);
        } else if (word == "answer") {
            in >> id;
            rules.answered(id);
        } else if (word == "start") {
            std::string asked;
            for (auto i : rules.loadStarted())
                asked += std::to_string(i);
            note("ask[" + asked + "]");
        } else if (word == "failed") {
            in >> word;
            note(rules.loadCancelled(word) ? "restart" : "fail");
        }
    }
    return result;
}

} // namespace

TEST(QVEarlyChallenges, AChallengeBeforeItsLoadStartedIsHeldAndItsCancelledLoadStartsAgain)
{
    const std::string url = "http://127.0.0.1:8080/private";
    struct Case {
        const char* story;
        const char* expected;
    } cases[] = {
        // The usual order: the load starts, then its challenge comes and is asked at once.
        {"start late 1 answer 1 failed URL", "ask[] ask fail"},
        // The challenge came first and WebKit cancelled it at the start (before or
        // after the program heard of the start): its load starts once more.
        {"early 1 cancel 1 start failed URL", "held ask[] restart"},
        {"early 1 start cancel 1 failed URL", "held ask[1] restart"},
        // The restarted load's challenge comes after its start and is answered.
        {"early 1 cancel 1 start failed URL start late 2 answer 2", "held ask[] restart ask[] ask"},
        // A held challenge that WebKit kept through the start is asked then.
        {"early 1 start answer 1 failed URL", "held ask[1] fail"},
        // The user's own refusal fails the load: nothing starts again.
        {"start late 1 answer 1 failed URL", "ask[] ask fail"},
        // A challenge of another server, cancelled at the start, is not the load's.
        {"other 1 cancel 1 start failed URL", "held ask[] fail"},
        // A challenge from before an earlier start does not restart a later load.
        {"early 1 cancel 1 start start failed URL", "held ask[] ask[] fail"},
        // One restart per cancellation: a second failure without a new early challenge fails.
        {"early 1 cancel 1 start failed URL failed URL", "held ask[] restart fail"},
    };
    for (const auto& c : cases) {
        std::string story = c.story;
        for (std::size_t at; (at = story.find("URL")) != std::string::npos;)
            story.replace(at, 3, url);
        EXPECT_EQ(play(story), c.expected) << c.story;
    }
}
