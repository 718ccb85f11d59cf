#include "analytics/http/http_client.h"

#include "analytics/support/loopback_collector.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using analytics::CHttpClient;
using analytics_test::CaughtLog;
using analytics_test::LoopbackCollector;
using analytics_test::TestCertificates;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(TestCertificates::Get().Ok()) << "openssl could not make the certificates"; }
  std::unique_ptr<CHttpClient> ClientFor(const std::string& host, const std::string& caFile) {
    auto client = std::make_unique<CHttpClient>("Test/1", host);
    client->SetCaFile(caFile);
    return client;
  }
  CaughtLog log_;
};

TEST(HttpClientHostTest, TakesOnlyPlainHostNames) {
  struct {
    const char* host;
    bool valid;
  } const cases[] = {
      {"collector.example", true}, {"localhost:8443", true}, {"127.0.0.1", true}, {"[::1]:443", true},
      {"[::1]", true}, {"", false}, {"user@host", false}, {"host/path", false}, {"host:0", false},
      {"host:65536", false}, {"host:", false}, {"host?x", false}, {"ho st", false}, {".host", false},
      {"[::1", false}, {"[::1]x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CHttpClient::IsValidHost(c.host), c.valid) << c.host;
}

TEST_F(HttpClientTest, PostsReachTheCollectorWithTheHeaderBlockAndReferrer) {
  LoopbackCollector collector;
  ASSERT_TRUE(collector.Ok());
  auto client = ClientFor(collector.Host(), TestCertificates::Get().CaFile());
  client->SetHeaders("X-One: 1\nContent-Length: 0\nOrigin: https://site.example\n");
  // Requests never complete at once: pending is the normal outcome.
  EXPECT_FALSE(client->Post("/g/collect?a=1"));
  EXPECT_EQ(client->LastError(), analytics::kErrorIoPending);
  EXPECT_FALSE(client->Request("POST", "/g/collect?b=2", "", "Application"));
  ASSERT_TRUE(client->Flush(5s));
  ASSERT_TRUE(collector.WaitForRequests(2, 5s));
  const auto requests = collector.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Target, "/g/collect?a=1");
  EXPECT_EQ(requests[1].Target, "/g/collect?b=2");
  for (const auto& request : requests) {
    EXPECT_EQ(request.Method, "POST");
    EXPECT_EQ(request.Headers.at("referer"), "Application");
    EXPECT_EQ(request.Headers.at("x-one"), "1");
    EXPECT_EQ(request.Headers.at("origin"), "https://site.example");
    EXPECT_EQ(request.Headers.at("content-length"), "0");
    EXPECT_EQ(request.Headers.at("user-agent"), "Test/1");
  }
  EXPECT_TRUE(log_.WaitFor("Status: Request complete: ", 1s));
}

TEST_F(HttpClientTest, GetAndHeadSendNoBody) {
  LoopbackCollector collector;
  ASSERT_TRUE(collector.Ok());
  auto client = ClientFor(collector.Host(), TestCertificates::Get().CaFile());
  client->Get("/a", nullptr);
  client->Head("/b", "Application");
  ASSERT_TRUE(client->Flush(5s));
  ASSERT_TRUE(collector.WaitForRequests(2, 5s));
  const auto requests = collector.Requests();
  EXPECT_EQ(requests[0].Method, "GET");
  EXPECT_EQ(requests[0].Headers.count("referer"), 0u);
  EXPECT_EQ(requests[1].Method, "HEAD");
  for (const auto& request : requests) EXPECT_EQ(request.Headers.count("content-length"), 0u);
}

// A certificate from another authority, or one made for another name, is refused before
// anything is sent; the hit is dropped with a log line.
TEST_F(HttpClientTest, RefusesCertificatesThatDoNotHold) {
  const TestCertificates& certificates = TestCertificates::Get();
  struct {
    const char* what;
    bool byAddress;
    std::string caFile;
  } const cases[] = {
      {"unknown authority", false, certificates.OtherCaFile()},
      {"wrong host name", true, certificates.CaFile()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaughtLog log;
    LoopbackCollector collector;
    ASSERT_TRUE(collector.Ok());
    const std::string host =
        c.byAddress ? "127.0.0.1:" + std::to_string(collector.Port()) : collector.Host();
    auto client = ClientFor(host, c.caFile);
    client->Post("/g/collect?cid=SECRET-ID");
    ASSERT_TRUE(client->Flush(5s));
    EXPECT_TRUE(log.WaitFor("the hit is dropped", 1s));
    EXPECT_TRUE(collector.Requests().empty());
    EXPECT_GE(collector.Connections(), 1);
    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.find("SECRET-ID"), std::string::npos) << line;
      EXPECT_EQ(line.find("collect"), std::string::npos) << line;
    }
  }
}

// A refused connection ends the request at once: waiting for it would take the connection's
// time-out (5 s), and the bounds lie well below that and far above what a loaded machine needs.
TEST_F(HttpClientTest, AnUnreachableCollectorIsGivenUpWithoutWaitingForTheTimeOut) {
  auto client = ClientFor("localhost:" + std::to_string(analytics_test::ClosedLoopbackPort()),
                          TestCertificates::Get().CaFile());
  const auto start = Clock::now();
  client->Post("/g/collect?x=1");
  EXPECT_TRUE(client->Flush(analytics::CHttpClient::kConnectTimeout / 2));
  EXPECT_LT(Clock::now() - start, analytics::CHttpClient::kConnectTimeout / 2);
  EXPECT_TRUE(log_.WaitFor("request failed", analytics::CHttpClient::kConnectTimeout / 2));
}

TEST_F(HttpClientTest, AGarbageAnswerDropsTheHitWithALogLine) {
  LoopbackCollector collector(LoopbackCollector::Mode::kGarbage);
  ASSERT_TRUE(collector.Ok());
  auto client = ClientFor(collector.Host(), TestCertificates::Get().CaFile());
  client->Post("/g/collect?x=1");
  ASSERT_TRUE(client->Flush(5s));
  EXPECT_TRUE(log_.WaitFor("the hit is dropped", 1s));
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("Request complete"), std::string::npos);
}

// A collector that takes the connection and never answers holds nobody up: the shutdown
// waits its grace period, then drops what is pending. Waiting for the collector would take the
// request's time-out (10 s); the bounds lie well below that and far above what a loaded machine
// needs.
TEST_F(HttpClientTest, ShutdownDropsWhatASilentCollectorHoldsWithinItsGrace) {
  LoopbackCollector collector(LoopbackCollector::Mode::kSilent);
  ASSERT_TRUE(collector.Ok());
  auto client = ClientFor(collector.Host(), TestCertificates::Get().CaFile());
  const auto startRequest = Clock::now();
  client->Post("/g/collect?x=1");
  client->Post("/g/collect?x=2");
  EXPECT_LT(Clock::now() - startRequest, analytics::CHttpClient::kRequestTimeout / 4);  // the caller never waits on the network
  EXPECT_FALSE(client->Flush(200ms));
  const auto start = Clock::now();
  EXPECT_EQ(client->Shutdown(300ms), 2u);
  EXPECT_LT(Clock::now() - start, analytics::CHttpClient::kRequestTimeout / 4);
  EXPECT_TRUE(log_.WaitFor("dropped", analytics::CHttpClient::kRequestTimeout / 4));
  // Afterwards requests are refused.
  EXPECT_FALSE(client->Post("/g/collect?x=3"));
  EXPECT_EQ(client->LastError(), analytics::kErrorShuttingDown);
  EXPECT_EQ(client->Shutdown(300ms), 0u);
}

TEST_F(HttpClientTest, AHostThatIsNoHostNameIsRefusedWithoutSending) {
  auto client = ClientFor("user:pass@evil.example", TestCertificates::Get().CaFile());
  EXPECT_FALSE(client->Post("/g/collect?x=1"));
  EXPECT_EQ(client->LastError(), analytics::kErrorInvalidHost);
  EXPECT_TRUE(client->Flush(0ms));
  for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("pass"), std::string::npos);
}

}  // namespace
