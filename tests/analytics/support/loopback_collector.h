// A loopback HTTPS server that stands in for the analytics collector, with certificates made
// at test time by the openssl command: a test authority, a second authority that signs
// nothing the server shows, and a server certificate for "localhost" only. Header only; the
// test program links OpenSSL.
#pragma once

#include "analytics/analytics_log.h"
#include "tests/support/scratch_folder.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace analytics_test {

// The certificates, made once per test program in a scratch folder.
class TestCertificates {
 public:
  // Made on the first call, which C++ guards against several threads at once, and removed from
  // disk when the program ends.
  static const TestCertificates& Get() {
    static TestCertificates certificates;
    return certificates;
  }
  bool Ok() const { return m_Ok; }
  std::string CaFile() const { return (m_Folder / "ca.pem").string(); }
  std::string OtherCaFile() const { return (m_Folder / "other-ca.pem").string(); }
  std::string ServerCert() const { return (m_Folder / "server.pem").string(); }
  std::string ServerKey() const { return (m_Folder / "server.key").string(); }

 private:
  // On failure m_Ok stays false, which the tests have to check. If the folder can't be made,
  // m_Folder stays empty and the destructor removes nothing.
  TestCertificates() {
    std::string pattern = test_support::TemporaryPath("orbiqua-collector-certs-XXXXXX");
    // mkdtemp writes the chosen name over the X's, so it needs a buffer it may change.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    m_Folder = pattern;
    const std::string d = m_Folder.string();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // The commands are joined by &&, so the first failure ends the script with a non-zero status.
    // The server certificate names "localhost" alone, so a client that checks names has to connect
    // by that name and not by the address.
    const std::string script =
        "cd '" + d + "' && printf 'subjectAltName=DNS:localhost\\nbasicConstraints=CA:FALSE\\n"
        "extendedKeyUsage=serverAuth\\n' > server.ext && "
        "openssl req -x509" + ec + " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Orbiqua Test Authority' && "
        "openssl req -x509" + ec + " -keyout other-ca.key -out other-ca.pem -days 2 -subj '/CN=Other Authority' && "
        "openssl req" + ec + " -keyout server.key -out server.csr -subj '/CN=localhost' && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile server.ext -out server.pem";
    // The parentheses run the script in a subshell, so the redirection silences all its commands
    // and not just the last.
    m_Ok = std::system(("(" + script + ") >/dev/null 2>&1").c_str()) == 0;
  }
  ~TestCertificates() {
    // With an error code remove_all reports a failure instead of throwing, which would end the
    // program from a destructor.
    std::error_code ec;
    if (!m_Folder.empty()) std::filesystem::remove_all(m_Folder, ec);
  }
  std::filesystem::path m_Folder;
  bool m_Ok = false;
};

struct TCollectedRequest {
  std::string Method;
  std::string Target;  // path and query
  std::map<std::string, std::string> Headers;  // names in lower case
};

// One thread accepts and serves connections one after another, while the test thread reads the
// results. The request list is shared under m_Mutex; the counters and the stop flag are atomic.
class LoopbackCollector {
 public:
  enum class Mode {
    kAnswer,   // 204 No Content
    kGarbage,  // a reply that is not HTTP
    kSilent,   // takes the connection and never says a word
  };

  // Each failure returns early with m_Port still 0, so Ok() is false and no thread runs. The
  // destructor copes with such a half-built server.
  explicit LoopbackCollector(Mode mode = Mode::kAnswer) : m_Mode(mode) {
    // A client that hangs up (as it should on a bad certificate) must not end the test
    // program when the server writes its alert.
    std::signal(SIGPIPE, SIG_IGN);
    const TestCertificates& certificates = TestCertificates::Get();
    m_Context = SSL_CTX_new(TLS_server_method());
    if (m_Context == nullptr ||
        SSL_CTX_use_certificate_file(m_Context, certificates.ServerCert().c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_Context, certificates.ServerKey().c_str(), SSL_FILETYPE_PEM) != 1) {
      return;
    }
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at 0, so the system picks a free one; getsockname then reads it back into
    // the same structure.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_Listen < 0 || ::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_Listen, 16) != 0 || ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    m_Port = ntohs(address.sin_port);
    // Started last, because Serve uses the context and the socket set up above. A client that
    // connects before the first accept waits in the listen queue.
    m_Thread = std::thread([this] { Serve(); });
  }

  // The thread is joined before anything is closed, since it may still be using the sockets and
  // the context. The join can take one 20 ms poll, or longer while a connection is being handled.
  ~LoopbackCollector() {
    m_Stop = true;
    if (m_Thread.joinable()) m_Thread.join();
    for (int fd : m_Held) ::close(fd);
    if (m_Listen >= 0) ::close(m_Listen);
    if (m_Context != nullptr) SSL_CTX_free(m_Context);
  }

  bool Ok() const { return m_Port != 0; }
  int Port() const { return m_Port; }
  // "localhost:<port>", the name the certificate is made for.
  std::string Host() const { return "localhost:" + std::to_string(m_Port); }

  // Returns a copy, so the caller can go through it while the server thread adds more.
  std::vector<TCollectedRequest> Requests() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Requests;
  }
  // Requests that arrived before the call count as well. On a time-out the result is false, and
  // the caller can still read what has arrived.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Requests.size() >= count; });
  }
  int Connections() const { return m_Connections; }
  int FailedHandshakes() const { return m_FailedHandshakes; }

 private:
  void Serve() {
    while (!m_Stop) {
      pollfd entry{m_Listen, POLLIN, 0};
      // The short poll lets the loop notice m_Stop within about 20 ms; a plain accept would block
      // until the next client.
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++m_Connections;
      // The socket is kept open, since closing it would be an answer to the client. No lock is
      // needed for m_Held: the destructor touches it after the join.
      if (m_Mode == Mode::kSilent) {
        m_Held.push_back(fd);
        continue;
      }
      // Limits each read to 2 seconds, so a client that connects and then says nothing can't hold
      // up this thread, and with it the destructor, for good.
      timeval wait{2, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      Handle(fd);
      ::close(fd);
    }
  }

  void Handle(int fd) {
    SSL* ssl = SSL_new(m_Context);
    SSL_set_fd(ssl, fd);
    // A client that rejects the certificate ends up here. The error queue belongs to the thread
    // and is emptied so that old entries don't confuse later connections.
    if (SSL_accept(ssl) != 1) {
      ++m_FailedHandshakes;
      ERR_clear_error();
      SSL_free(ssl);
      return;
    }
    std::string text;
    char buffer[4096];
    // A read may return just part of the head, so text is gathered until the blank line. The limit
    // is checked before each read, so the text can exceed it by up to one buffer.
    while (text.find("\r\n\r\n") == std::string::npos && text.size() < 65536) {
      const int got = SSL_read(ssl, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<size_t>(got));
    }
    const size_t headEnd = text.find("\r\n\r\n");
    // A head cut off by a time-out or a hang-up is neither recorded nor answered.
    if (headEnd != std::string::npos) {
      TCollectedRequest request;
      size_t lineEnd = text.find("\r\n");
      const std::string first = text.substr(0, lineEnd);
      // For "GET /g/collect?v=2 HTTP/1.1" the blanks are at 3 and 18, so the target starts at 4
      // and is 18 - 3 - 1 = 14 characters long.
      const size_t space1 = first.find(' ');
      const size_t space2 = first.find(' ', space1 + 1);
      request.Method = first.substr(0, space1);
      request.Target = first.substr(space1 + 1, space2 - space1 - 1);
      size_t at = lineEnd + 2;
      // The last header's line break is the one at headEnd, so the search below finds an end for
      // each line.
      while (at < headEnd) {
        const size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          std::string name = line.substr(0, colon);
          // tolower is undefined for negative values, which a plain char can hold, hence the cast
          // to unsigned char.
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          size_t valueStart = colon + 1;
          while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
          request.Headers[name] = line.substr(valueStart);
        }
        at = end + 2;
      }
      // In garbage mode the request is still recorded, so a test can see that it arrived although
      // the reply is unusable.
      const std::string reply = m_Mode == Mode::kGarbage
                                    ? std::string("\x01\x02 this is no answer at all\r\n\r\n")
                                    : std::string("HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
      {
        // The lock ends before the notification, so a woken waiter doesn't run straight into a
        // held mutex.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Requests.push_back(std::move(request));
      }
      m_Changed.notify_all();
    }
    // Sends the closing alert without waiting for the client's. SSL_free leaves a descriptor set
    // with SSL_set_fd open; Serve closes it.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }

  Mode m_Mode;
  SSL_CTX* m_Context = nullptr;
  int m_Listen = -1;
  // Stays 0 until the socket listens, which is what Ok() tests.
  int m_Port = 0;
  std::atomic<bool> m_Stop{false};
  std::atomic<int> m_Connections{0};
  std::atomic<int> m_FailedHandshakes{0};
  std::vector<int> m_Held;
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<TCollectedRequest> m_Requests;
  std::thread m_Thread;
};

// A loopback port where nothing listens: connections are refused at once.
inline int ClosedLoopbackPort() {
  // The system assigns a free port at bind, and its number has to be read before the socket is
  // closed. Nothing reserves the port afterwards.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The log lines of the analytics library, caught for one test.
class CaughtLog {
 public:
  CaughtLog() {
    // The sink holds a pointer to this object, so the object has to stay in place until the
    // destructor takes the sink out. Lines may come from other threads, hence the lock.
    analytics::SetLogSink([this](const std::string& line) {
      {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(line);
      }
      m_Changed.notify_all();
    });
  }
  ~CaughtLog() { analytics::SetLogSink(nullptr); }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
  }
  // Waits for a line that holds `part`.
  bool WaitFor(const std::string& part, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Searches all the lines caught so far on each wake-up, so a line logged before the call is
    // found at once.
    return m_Changed.wait_for(lock, timeout, [&] {
      for (const std::string& line : m_Lines) {
        if (line.find(part) != std::string::npos) return true;
      }
      return false;
    });
  }

 private:
  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::vector<std::string> m_Lines;
};

}  // namespace analytics_test
