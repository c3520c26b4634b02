// The web server's handling of whole requests, without sockets: which
// answer and status each request gets, who is let in, and the events.
#include "web/web_api.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/http/field.hpp>
#include <nlohmann/json.hpp>

#include "control/control.h"
#include "fake_target.h"
#include "net/asio.h"
#include "web/openapi.h"

namespace krv::test {
namespace {

using json = nlohmann::json;
namespace http = boost::beast::http;

// Plays the connection's part and records what WebApi hands over, so a test can read the outcome
// straight after send().
struct Collector : WebExchange {
  void answer(WebAnswer a) override { answers.push_back(std::move(a)); }
  void startEvents() override { streaming = true; }
  void event(std::shared_ptr<const std::string> framed) override { events.push_back(*framed); }
  // Nothing is written to a socket, so there is no write to wait for, and what should follow the
  // answer is done at once.
  void afterAnswer(std::function<void()> then) override { then(); }
  void end() override { ended = true; }
  bool isOpen() const override { return true; }
  void keep(std::shared_ptr<void> what) override { kept = std::move(what); }

  std::string body() const { return answers.empty() ? "" : *answers.back().body; }
  std::vector<WebAnswer> answers;
  std::vector<std::string> events;
  std::shared_ptr<void> kept;
  bool streaming = false;
  bool ended = false;
};

struct Case {
  const char* name;
  http::verb method;
  const char* target;
  const char* body;
  unsigned status;
  const char* code;  // the answer's "code"; "" for a success
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
  return os << c.name;
}

class WebApiTest : public ::testing::Test {
 protected:
  std::shared_ptr<Collector> send(http::verb method, std::string_view target,
                                  std::string_view body = {}, bool local = true,
                                  std::vector<std::pair<http::field, std::string>> headers = {}) {
    HttpRequest r{method, boost::beast::string_view(target.data(), target.size()), 11};
    // set() replaces a field of the same name, so the headers set after it win over this default:
    // the admission cases send their own Host that way.
    r.set(http::field::host, "127.0.0.1:8080");
    for (auto& [field, value] : headers) r.set(field, value);
    r.body() = std::string(body);
    auto c = std::make_shared<Collector>();
    api.handle(r, local, c);
    sent.push_back(c);
    return c;
  }

  // The peer an exchange keeps holds the exchange in turn.
  void TearDown() override {
    // The two hold each other through shared pointers, so neither would be freed when `sent` goes;
    // letting go of `kept` breaks the ring. It happens here, before the members are destroyed,
    // while the Control and the WebApi still exist.
    for (const auto& c : sent) c->kept.reset();
  }

  // Control and WebApi are built from the members above them, and C++ builds members in this order
  // and destroys them in reverse: the list in `sent` goes first, the io_context last.
  asio::io_context io;
  FakeTarget target;
  Control control{io, target};
  WebApi api{control, nullptr};
  std::vector<std::shared_ptr<Collector>> sent;
};

class WebRequestTest : public WebApiTest, public ::testing::WithParamInterface<Case> {};

TEST_P(WebRequestTest, AnswersWithTheChannelsAnswerAndAFittingStatus) {
  const Case& c = GetParam();
  // The state a case needs is derived from the status it expects: a 409 needs an open document,
  // counters[7] at 1, and a 500 a save that fails. A new case with one of these statuses gets that
  // state too.
  target.snapshot.memory.counters[7] = c.status == 409 ? 1 : 0;  // docState
  target.saveError = c.status == 500 ? "disk full" : "";
  const auto got = send(c.method, c.target, c.body);
  io.run();  // a wait's time-out
  ASSERT_EQ(got->answers.size(), 1u);
  EXPECT_EQ(got->answers[0].status, c.status) << got->body();
  const json answer = json::parse(got->body());
  EXPECT_EQ(answer.value("code", ""), c.code) << got->body();
  // A missing "ok" counts as false, so a success must say outright that it is true.
  EXPECT_EQ(answer.value("ok", false), std::string_view(c.code).empty());
}

// Several refusals lie close together: a name the channel does not have is 404, a known one by the
// wrong method is 405, and subscribe by POST is 400. For bodies, text that is not JSON is
// bad_json, while JSON of the wrong shape, "[1]", is bad_request.
INSTANTIATE_TEST_SUITE_P(
    Requests, WebRequestTest,
    ::testing::Values(
        Case{"status_by_get", http::verb::get, "/api/status", "", 200, ""},
        Case{"status_by_post", http::verb::post, "/api/status", "", 200, ""},
        Case{"journal_with_a_query", http::verb::get, "/api/journal?from=2&max=1", "", 200, ""},
        Case{"journal_query_not_a_number", http::verb::get, "/api/journal?from=two", "", 400,
             "bad_request"},
        Case{"fault_add", http::verb::post, "/api/fault", R"({"action":"add","fault":"drop:1"})",
             200, ""},
        Case{"fault_the_grammar_refuses", http::verb::post, "/api/fault",
             R"({"action":"add","fault":"drip:1"})", 400, "bad_request"},
        Case{"body_not_json", http::verb::post, "/api/status", "{status", 400, "bad_json"},
        Case{"body_not_an_object", http::verb::post, "/api/status", "[1]", 400, "bad_request"},
        Case{"unknown_request", http::verb::post, "/api/nothing", "", 404, "unknown_request"},
        Case{"load_while_a_document_is_open", http::verb::post, "/api/set",
             R"({"name":"zReportNo","value":3})", 409, "document_open"},
        Case{"save_that_fails", http::verb::post, "/api/save", "", 500, "failed"},
        Case{"wait_that_ends_at_once", http::verb::post, "/api/wait",
             R"({"journal":"FACTURA","timeoutMs":0})", 504, "timeout"},
        Case{"post_only_request_by_get", http::verb::get, "/api/save", "", 405, "bad_request"},
        Case{"delete_of_a_request", http::verb::delete_, "/api/status", "", 405, "bad_request"},
        Case{"subscribe_by_post", http::verb::post, "/api/subscribe", "", 400, "bad_request"},
        Case{"no_such_page", http::verb::get, "/nothing.html", "", 404, "unknown_request"},
        Case{"page_views_without_a_page", http::verb::get, "/view/state", "", 404,
             "unknown_request"}),
    [](const auto& info) { return info.param.name; });

// The body names quit, the path debug. The path must win: debug goes on and the count of quits
// stays 0.
TEST_F(WebApiTest, TheRequestIsTheOneInThePathWhateverTheBodySays) {
  const auto got = send(http::verb::post, "/api/debug", R"({"request":"quit","action":"on"})");
  EXPECT_EQ(got->answers.at(0).status, 200u);
  EXPECT_TRUE(target.debug);
  EXPECT_EQ(target.quits, 0);
}

// The id comes back as the number 7 and not as text, and the line feeds inside the body do not cut
// the request into pieces.
TEST_F(WebApiTest, AnIdIsEchoedAndABodyOverSeveralLinesIsOneRequest) {
  const auto got = send(http::verb::post, "/api/clock", "{\"id\": 7,\n \"action\": \"freeze\"\n}");
  const json answer = json::parse(got->body());
  EXPECT_EQ(answer["id"], 7);
  EXPECT_TRUE(answer["clock"]["frozen"]);
}

TEST_F(WebApiTest, QuitIsAnsweredBeforeThePrinterEnds) {
  const auto got = send(http::verb::post, "/api/quit");
  EXPECT_EQ(got->answers.at(0).status, 200u);
  EXPECT_EQ(target.quits, 1);
}

struct Admission {
  const char* name;
  bool token;  // the server has one
  bool local;  // the client is on this machine
  const char* authorization;
  const char* host;
  const char* origin;
  unsigned status;
};

std::ostream& operator<<(std::ostream& os, const Admission& a) {
  return os << a.name;
}

class WebAdmissionTest : public WebApiTest, public ::testing::WithParamInterface<Admission> {};

TEST_P(WebAdmissionTest, LetsInWhomTheChannelWould) {
  const Admission& a = GetParam();
  if (a.token) control.requireToken("0123456789abcdef");
  // This Host takes the place of the loopback one that send() sets. Authorization and Origin are
  // left out altogether when the case has none, which is not the same as sending them empty.
  std::vector<std::pair<http::field, std::string>> headers{{http::field::host, a.host}};
  if (*a.authorization) headers.emplace_back(http::field::authorization, a.authorization);
  if (*a.origin) headers.emplace_back(http::field::origin, a.origin);
  const auto got = send(http::verb::get, "/api/status", "", a.local, headers);
  ASSERT_EQ(got->answers.size(), 1u);
  EXPECT_EQ(got->answers[0].status, a.status) << got->body();
  // A 401 must also name the scheme to use; find compares a whole header line, name and value.
  if (a.status == 401) {
    EXPECT_EQ(json::parse(got->body())["code"], "unauthorized");
    EXPECT_NE(std::ranges::find(got->answers[0].headers, "WWW-Authenticate: Bearer"),
              got->answers[0].headers.end());
  }
}

// With no token set, the Host must be a loopback name and an Origin, if sent, the server's own: a
// page elsewhere whose name leads to this machine also comes as a local client, and only its Host
// tells it apart. With a token set, another machine must bring it and this one need not, but a
// wrong one is refused even from here.
INSTANTIATE_TEST_SUITE_P(
    Clients, WebAdmissionTest,
    ::testing::Values(
        Admission{"loopback_without_a_token", false, true, "", "127.0.0.1:8080", "", 200},
        Admission{"localhost_by_name", false, true, "", "localhost:8080", "", 200},
        Admission{"ipv6_loopback", false, true, "", "[::1]:8080", "", 200},
        Admission{"its_own_page", false, true, "", "127.0.0.1:8080", "http://127.0.0.1:8080", 200},
        Admission{"a_page_of_another_site", false, true, "", "127.0.0.1:8080", "http://example.com",
                  401},
        Admission{"a_name_that_was_made_to_point_here", false, true, "", "example.com:8080", "",
                  401},
        Admission{"another_machine_without_the_token", true, false, "", "192.0.2.2:8080", "", 401},
        Admission{"another_machine_with_the_token", true, false, "Bearer 0123456789abcdef",
                  "192.0.2.2:8080", "http://192.0.2.2:8080", 200},
        Admission{"another_machine_with_a_wrong_token", true, false, "Bearer 0123456789abcdeX",
                  "192.0.2.2:8080", "", 401},
        Admission{"this_machine_with_a_wrong_token", true, true, "Bearer nope", "127.0.0.1:8080",
                  "", 401},
        Admission{"this_machine_needs_no_token", true, true, "", "127.0.0.1:8080", "", 200},
        Admission{"not_the_bearer_scheme", true, false,
                  "Basic MDEyMzQ1Njc4OWFiY2RlZg==", "192.0.2.2:8080", "", 401}),
    [](const auto& info) { return info.param.name; });

TEST_F(WebApiTest, ThePagesFilesNeedNoToken) {
  control.requireToken("0123456789abcdef");
  const auto got = send(http::verb::get, "/", "", false, {{http::field::host, "192.0.2.2:8080"}});
  ASSERT_EQ(got->answers.size(), 1u);
  EXPECT_EQ(got->answers[0].status, 200u);
  EXPECT_EQ(got->answers[0].contentType, "text/html; charset=utf-8");
  std::string tag;
  for (const std::string& h : got->answers[0].headers) {
    // "ETag: " is six characters, so what is left is the bare tag, sent back below in
    // If-None-Match.
    if (h.starts_with("ETag: ")) tag = h.substr(6);
  }
  ASSERT_FALSE(tag.empty());
  // "/" and "/index.html" are one page with one tag, so the tag got from the first makes the
  // second answer 304.
  const auto again =
      send(http::verb::get, "/index.html", "", false,
           {{http::field::host, "192.0.2.2:8080"}, {http::field::if_none_match, tag}});
  EXPECT_EQ(again->answers.at(0).status, 304u) << "a page already there is not sent again";
}

TEST_F(WebApiTest, EventsComeAsServerSentEventsOfTheKindsAsked) {
  const auto stream = send(http::verb::get, "/api/events?kinds=journal,fault");
  EXPECT_TRUE(stream->streaming);
  // A stream is begun with startEvents() and not with answer(), so the list of answers stays
  // empty; the refusal further down is an ordinary answer.
  EXPECT_TRUE(stream->answers.empty());
  control.journalLine("TOTAL 1,00");
  // This event is of a kind not asked for, so three are raised and two arrive.
  control.frameIn("\x02!\x80\x03");
  control.faultStruck("sin respuesta");
  ASSERT_EQ(stream->events.size(), 2u);
  EXPECT_EQ(stream->events[0],
            "event: journal\ndata: {\"event\":\"journal\",\"n\":1,\"text\":\"TOTAL 1,00\"}\n\n");
  EXPECT_TRUE(stream->events[1].starts_with("event: fault\ndata: {")) << stream->events[1];

  // One unknown kind refuses the whole request, though the journal beside it is known.
  const auto refused = send(http::verb::get, "/api/events?kinds=journal,nothing");
  EXPECT_FALSE(refused->streaming);
  EXPECT_EQ(refused->answers.at(0).status, 400u);
}

// The names are a list kept by hand: a request added to the channel has to be added here too, or
// its absence from the description goes unnoticed.
TEST_F(WebApiTest, TheDescriptionNamesEveryRequestOfTheChannel) {
  const json doc = json::parse(openApiDocument());
  EXPECT_EQ(doc["openapi"], "3.0.3");
  for (const char* name : {"status", "journal", "wait", "fault", "clock", "debug", "save", "reset",
                           "load", "set", "snapshot", "restore", "quit"}) {
    EXPECT_TRUE(doc["paths"].contains(std::string("/api/") + name)) << name;
  }
  EXPECT_TRUE(doc["paths"]["/api/set"]["post"]["responses"].contains("409"));
  EXPECT_TRUE(doc["paths"]["/api/wait"]["post"]["responses"].contains("504"));
  EXPECT_TRUE(doc["paths"]["/api/journal"].contains("get"));
  EXPECT_FALSE(doc["paths"].contains("/api/subscribe")) << "events are /api/events";
}

}  // namespace
}  // namespace krv::test
