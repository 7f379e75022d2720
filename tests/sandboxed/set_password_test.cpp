// set password and the HTTP helper against tests/fixtures/api_server.py on
// 127.0.0.1:8080 inside the appliance sandbox, both with piped input and on a
// pseudo-terminal (echo, Ctrl+C, Ctrl+Z, termination signals, ps).

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/checks.h"
#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "support/pty_session.h"
#include "support/sandbox.h"
#include "shell/commands/common.h"
#include "shell/commands/http.h"
#include "shell/commands/set.h"
#include "shell/commands/set_host.h"

namespace korvane::commands {
namespace {

using korvane::testing::messageOf;
using korvane::testing::NoTerminal;
using korvane::testing::PtySession;
using korvane::testing::kNobody;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// This URL recurs in the expected error texts, and kRoute names the same path behind the method.
// Both have to agree with port 8080 and the path the command posts to, or the server answers 404
// instead of the configured route.
const std::string kPasswordUrl = "http://127.0.0.1:8080/api/v1/users/admin/password";
const std::string kRoute = "POST /api/v1/users/admin/password";
const std::string kUserLine = "  Ändere Passwort für Benutzer: \033[36madmin\033[0m\n";
// Both prompts stand on one line because with piped input the command writes no newline after
// reading a password. On a terminal it does, so the pseudo-terminal tests spell the prompts out
// with a newline after each.
const std::string kPrompts = "  Neues Passwort:   Bestätigung:    ";
const std::string kChanged = "  \033[32m✓ Passwort erfolgreich geändert\033[0m\n";
const std::string kNotChanged =
    "  \033[33mAPI nicht erreichbar. Das Passwort wurde nicht geändert.\033[0m\n"
    "  \033[2mStarte die Korvane Services und versuche es erneut.\033[0m\n";

// ---- The management API stand-in ------------------------------------------------------

// Where a server keeps its files, who runs it, and the address it binds.
struct ServerPlace {
  // The directory is wiped when an ApiServer is built and again when it is destroyed, so two
  // servers alive at once need different ones.
  std::string dir = "/tmp/set-password-api";
  std::optional<unsigned> uid;  // none: root, as the test runs
  std::string bind = "127.0.0.1";
  std::string acceptDelay = "0";  // seconds each connection waits before it is accepted
};

// Runs the Python server as a child process and talks to it only through files in its directory:
// routes go in, one JSON line per request comes out, and a ready file tells that it is up. The
// routes can therefore change while the server runs.
class ApiServer {
 public:
  // Wiping first matters because a ready file left by a run that was cut short would make start()
  // believe the new server is already up. The directory goes to the server's account so that it
  // can create files there.
  explicit ApiServer(ServerPlace place = {}) : place_(std::move(place)) {
    fs::remove_all(place_.dir);
    fs::create_directories(place_.dir);
    if (place_.uid) {
      EXPECT_EQ(::chown(place_.dir.c_str(), *place_.uid, *place_.uid), 0);
    }
  }
  ~ApiServer() {
    // The child has to be gone before its directory is, since it could otherwise still write there
    // during the removal.
    stop();
    fs::remove_all(place_.dir);
  }

  // Starts the server unless it runs already; either way with these routes and no records.
  void start(const json& routes) {
    // Routes and records are written before the check for a running server, so start() also serves
    // as a cheap reset between tests. A new child in turn finds its routes file in place.
    setRoutes(routes);
    clearRecords();
    if (pid_ > 0) return;
    const std::string script = std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/api_server.py";
    std::vector<std::string> args;
    if (place_.uid) {
      const std::string id = std::to_string(*place_.uid);
      // setpriv replaces itself with the interpreter after switching the account, so pid_ is the
      // server's own pid and the signal from stop() reaches it directly.
      args = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
    }
    // Another account cannot run root's python shims: the system's interpreter for both.
    args.insert(args.end(), {"/usr/bin/python3", script, routesFile(), "--bind", place_.bind, "--record", recordFile(),
                             "--ready", readyFile(), "--accept-delay", place_.acceptDelay});
    // The pointers lead into the strings of args, so args must be complete before this loop and
    // must not change until the spawn has returned. The closing null pointer marks the end for
    // posix_spawnp.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(::posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // The spawn returns long before Python has started up, so the ready file is polled every 20 ms
    // for at most 10 seconds. Without the wait, the first request could meet a closed port.
    const auto deadline = Clock::now() + 10s;
    while (!fs::exists(readyFile()) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(readyFile())) << "api_server.py did not start";
  }

  void stop() {
    // Returning here makes repeated calls harmless and keeps -1 away from kill(), which would take
    // it as every process it may signal. Waiting for the child afterwards means its listening
    // socket is closed when stop() returns, so another server can bind the port.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // Left in place, this file would satisfy the wait in the next start() before the new child
    // listens.
    fs::remove(readyFile());
  }

  // The server reads its routes again for every request.
  void setRoutes(const json& routes) { ASSERT_FALSE(WriteFile(routesFile(), routes.dump(), 0644)); }
  void clearRecords() {
    ASSERT_FALSE(WriteFile(recordFile(), "", 0644));
    // The test writes the file as root, and mode 0644 lets only the owner write. A server under
    // another account needs to own it to append its records.
    if (place_.uid) {
      EXPECT_EQ(::chown(recordFile().c_str(), *place_.uid, *place_.uid), 0);
    }
  }

  std::vector<json> records() const {
    std::vector<json> out;
    // A file that cannot be read counts as no records, and the empty piece after the last newline
    // is skipped. A line that is not valid JSON makes json::parse throw.
    for (const auto& line : Split(ReadFile(recordFile()).value_or(""), '\n')) {
      if (!line.empty()) out.push_back(json::parse(line));
    }
    return out;
  }

 private:
  std::string routesFile() const { return place_.dir + "/routes.json"; }
  std::string recordFile() const { return place_.dir + "/requests.jsonl"; }
  std::string readyFile() const { return place_.dir + "/ready"; }

  ServerPlace place_;
  pid_t pid_ = -1;
};

// Builds one route entry in the form the server reads. The body may be a string or a JSON value,
// and the headers default to an empty object because a default json would be null.
json answer(int status, const json& body, const json& headers = json::object()) {
  return {{"status", status}, {"body", body}, {"headers", headers}};
}

// Sets an environment variable for one scope. Only the pointer to the name is kept, so the name
// must outlive the object, as a string literal does.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because setenv may invalidate the pointer from getenv. An empty
    // optional means the variable did not exist, so the destructor removes it instead of leaving
    // it set to an empty text.
    if (const char* old = std::getenv(name)) previous_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (previous_) ::setenv(name_, previous_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// ---- HTTP helper ------------------------------------------------------------------------

// One server for the whole binary: python takes a while to start.
ApiServer& sharedApi() {
  // Built on first use and destroyed at exit, which also ends the Python process. Routes and
  // records outlive a single test, so each test begins with start() or stop(), and one that brings
  // its own server has to stop this one first to free the port.
  static ApiServer server;
  return server;
}

class HttpTest : public ::testing::Test {
 protected:
  ApiServer& api_ = sharedApi();
};

TEST_F(HttpTest, AnswersOfAnyStatusAreResponsesAndRedirectsAreNotFollowed) {
  api_.start({
      {"GET /json", answer(200, {{"data", {{"status", "MASTER"}}}})},
      {"GET /oops", answer(500, "oops")},
      {"GET /moved", answer(302, "", {{"Location", "/json"}})},
      {"GET /empty", answer(204, "")},
  });
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  // The path /unknown is deliberately not among the routes, which yields the 404. The JSON text
  // has blanks after its colons although dump() writes routes.json without them, so the comparison
  // depends on how the body is serialised again on the way.
  const Case cases[] = {
      {"/json", 200, R"({"data": {"status": "MASTER"}})"},
      {"/oops", 500, "oops"},
      {"/moved", 302, ""},
      {"/empty", 204, ""},
      {"/unknown", 404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Clearing per case lets the count below speak for this one request. For /moved, a client that
    // followed the Location header would leave two records and end with status 200.
    api_.clearRecords();
    const auto got = HttpGet("http://127.0.0.1:8080" + c.path, 5s);
    ASSERT_FALSE(got.error) << got.error->message;
    EXPECT_EQ(got.value.status, c.status);
    EXPECT_EQ(got.value.body, c.body);
    ASSERT_EQ(api_.records().size(), 1u);  // a followed redirect would show a second request
    EXPECT_EQ(api_.records()[0]["path"], c.path);
  }
}

TEST_F(HttpTest, PostSendsTheBodyAsJsonWithoutExtras) {
  api_.start({{"POST /in", answer(201, "ok")}});
  // The body is 6 + 3000 + 2 = 3008 bytes, so Content-Length must read "3008". Some HTTP clients
  // announce larger posts with an Expect header and wait for a reply to it, which the loop below
  // rules out.
  const std::string body = std::string(R"({"x":")") + std::string(3000, 'a') + R"("})";
  const auto got = HttpPostJSON("http://127.0.0.1:8080/in", body, 5s);
  ASSERT_FALSE(got.error) << got.error->message;
  EXPECT_EQ(got.value.status, 201);
  EXPECT_EQ(got.value.body, "ok");
  const auto records = api_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["method"], "POST");
  EXPECT_EQ(records[0]["body"], body);
  const json& headers = records[0]["headers"];
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["Content-Length"], std::to_string(body.size()));
  // The check uses contains() because operator[] on a const json requires the key to exist.
  for (const char* absent : {"Expect", "Authorization", "Cookie", "Proxy-Authorization"}) {
    EXPECT_FALSE(headers.contains(absent)) << absent;
  }
}

TEST_F(HttpTest, ProxySettingsOfTheEnvironmentAreIgnored) {
  api_.start({{"GET /json", answer(200, "direct")}});
  // A request that honoured one of these would go to port 9 instead of the server and could not
  // come back with "direct". The variables are set in both spellings, and each gets its former
  // state back at the end of the test.
  ScopedEnv a("http_proxy", "http://127.0.0.1:9");
  ScopedEnv b("HTTP_PROXY", "http://127.0.0.1:9");
  ScopedEnv c("ALL_PROXY", "http://127.0.0.1:9");
  const auto got = HttpGet("http://127.0.0.1:8080/json", 5s);
  ASSERT_FALSE(got.error) << got.error->message;
  EXPECT_EQ(got.value.body, "direct");
}

TEST_F(HttpTest, TransportFailures) {
  struct Case {
    std::string name;
    bool serverUp;
    std::string url;
    std::string want;
  };
  const Case cases[] = {
      {"no listener", false, "http://127.0.0.1:8080/x", "GET http://127.0.0.1:8080/x: Couldn't connect to server"},
      {"silence past the time limit", true, "http://127.0.0.1:8080/slow",
       "GET http://127.0.0.1:8080/slow: Timeout was reached"},
      {"plain HTTP only", true, "file:///etc/hostname", "GET file:///etc/hostname: Unsupported protocol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stopping before every case gives the first one its closed port and drops the connection that
    // the silent route kept open.
    api_.stop();
    if (c.serverUp) api_.start({{"GET /slow", {{"silence", true}}}});
    const auto started = Clock::now();
    // The 400 ms limit applies to every case, but only the silent route runs into it. The bound of
    // 3 seconds below leaves room for a slow machine and still fails if the limit is ignored.
    const auto got = HttpGet(c.url, 400ms);
    ASSERT_TRUE(got.error);
    EXPECT_EQ(got.error->message, c.want);
    EXPECT_LT(Clock::now() - started, 3s);
  }
}

// ---- set password with piped input ------------------------------------------------------

class SetPasswordTest : public ::testing::Test {
 protected:
  // Runs the command once with the given lines as its input. The output is stored in output_ while
  // the capture still exists, so a test can check it after run() has returned; the next call
  // overwrites it.
  Status run(const Args& args, const std::string& input) {
    NoTerminal stdinNull;
    InputScript in(input);
    OutputCapture out;
    const Status err = SetPassword(args);
    output_ = out.text();
    return err;
  }

  ApiServer& api_ = sharedApi();
  std::string output_;
};

TEST_F(SetPasswordTest, ThePasswordArrivesAsExactJson) {
  api_.start({{kRoute, answer(200, {{"success", true}})}});
  struct Case {
    std::string password;
    std::string wantBody;
  };
  // Quotes and backslashes gain a backslash in the JSON while umlauts stay plain UTF-8, so ä"\ä
  // arrives as ä\"\\ä. The last case would change or execute something if the password ever passed
  // through a shell.
  const Case cases[] = {
      {R"(Pa"ss\wört-1)", R"({"new_password":"Pa\"ss\\wört-1"})"},
      {"ä\"\\ä\"\\ä", R"({"new_password":"ä\"\\ä\"\\ä"})"},
      {"with inner  blanks", R"({"new_password":"with inner  blanks"})"},
      {"$(reboot);`id`'", R"({"new_password":"$(reboot);`id`'"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    api_.clearRecords();
    // No argument and an explicit "admin" must behave alike, hence two records with the same body
    // per password. Each input holds the password twice, once for the prompt and once for the
    // confirmation.
    for (const Args& args : {Args{}, Args{"admin"}}) {
      EXPECT_EQ(messageOf(run(args, c.password + "\n" + c.password + "\n")), "<none>");
      EXPECT_EQ(output_, kUserLine + kPrompts + kChanged);
    }
    const auto records = api_.records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
      EXPECT_EQ(record["method"], "POST");
      EXPECT_EQ(record["path"], "/api/v1/users/admin/password");
      EXPECT_EQ(record["body"], c.wantBody);
      EXPECT_EQ(record["headers"]["Content-Type"], "application/json");
      EXPECT_FALSE(record["headers"].contains("Authorization"));
    }
  }
}

TEST_F(SetPasswordTest, AnswersThatAreNoSuccess) {
  struct Case {
    std::string name;
    json route;
    std::string wantError;
  };
  // A success needs more than a 2xx status: the case with 200 and an empty body is reported as a
  // failure too.
  const Case cases[] = {
      {"server error", answer(500, "interner Fehler"), "API nicht erreichbar: HTTP-Status 500"},
      {"refused", answer(400, {{"error", "too weak"}}), "API nicht erreichbar: HTTP-Status 400"},
      {"unknown route", answer(404, ""), "API nicht erreichbar: HTTP-Status 404"},
      {"empty body", answer(200, ""), "API nicht erreichbar: leere Antwort (HTTP-Status 200)"},
      {"redirect, not followed", answer(302, "", {{"Location", "/api/v1/elsewhere"}}),
       "API nicht erreichbar: leere Antwort (HTTP-Status 302)"},
  };
  api_.start(json::object());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The redirect target exists and answers 200 with a body, so following the redirect would look
    // like a success and fail the case. For the other cases this route is merely present.
    api_.setRoutes({{kRoute, c.route}, {"POST /api/v1/elsewhere", answer(200, "followed")}});
    api_.clearRecords();
    EXPECT_EQ(messageOf(run({}, "geheim123\ngeheim123\n")), c.wantError);
    EXPECT_EQ(output_, kUserLine + kPrompts + kNotChanged);
    const auto records = api_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["path"], "/api/v1/users/admin/password");
  }
}

TEST_F(SetPasswordTest, NoListener) {
  // An earlier test may have left the shared server running, and this one needs the port closed.
  api_.stop();
  EXPECT_EQ(messageOf(run({}, "geheim123\ngeheim123\n")),
            "API nicht erreichbar: POST " + kPasswordUrl + ": Couldn't connect to server");
  EXPECT_EQ(output_, kUserLine + kPrompts + kNotChanged);
}

// Anyone can bind the API's port while the containers are down; only root's listener
// (the engine's port proxy) gets the password, on either address family.
TEST_F(SetPasswordTest, OnlyRootsListenerOnThePortGetsThePassword) {
  // The shared server has to give up port 8080, since every case below binds it with a server of
  // its own.
  api_.stop();
  struct Case {
    std::string name;
    ServerPlace place;
    std::string wantError;  // empty: changed
  };
  const std::string refused = "API nicht erreichbar: POST " + kPasswordUrl + ": Port 8080 gehört Benutzer 65534";
  const Case cases[] = {
      {"another account on 127.0.0.1", {"/tmp/set-password-foreign-v4", kNobody, "127.0.0.1"}, refused},
      {"another account on ::, taking IPv4 too", {"/tmp/set-password-foreign-v6", kNobody, "::"}, refused},
      // Until accepted, the far end of our connection has no owner of its own (before 6.17: uid 0).
      {"another account that accepts late", {"/tmp/set-password-foreign-late", kNobody, "127.0.0.1", "1.5"}, refused},
      {"root, accepting late", {"/tmp/set-password-root-late", std::nullopt, "127.0.0.1", "1.5"}, ""},
      {"root on ::, taking IPv4 too", {"/tmp/set-password-root-v6", std::nullopt, "::"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scoped to the loop body, so its destructor frees the port before the next case binds it.
    ApiServer server(c.place);
    server.start({{kRoute, answer(200, {{"success", true}})}});
    const Status err = run({}, "geheim123\ngeheim123\n");
    if (c.wantError.empty()) {
      EXPECT_EQ(messageOf(err), "<none>");
      EXPECT_EQ(output_, kUserLine + kPrompts + kChanged);
      EXPECT_EQ(server.records().size(), 1u);
    } else {
      EXPECT_EQ(messageOf(err), c.wantError);
      EXPECT_EQ(output_, kUserLine + kPrompts + kNotChanged);
      // The refusal has to come before anything is sent: an error message alone would not show
      // that the password stayed here.
      EXPECT_TRUE(server.records().empty());
    }
  }
}

TEST_F(SetPasswordTest, ChecksThatFailSendNothing) {
  // The route would answer with success, so a request that slips through a failed check would be
  // recorded instead of failing unnoticed.
  api_.start({{kRoute, answer(200, "ok")}});
  struct Case {
    Args args;
    std::string input;
    std::string wantError;
  };
  // The length limit is tested one below its edge: "geheim1" has 7 characters, 8 are required. The
  // empty password comes with a single input line because it is turned down before the
  // confirmation is asked.
  const Case cases[] = {
      {{"root"}, "geheim123\ngeheim123\n", "Aktuell wird nur 'admin' unterstützt: set password admin"},
      {{}, "\n", "Passwort darf nicht leer sein"},
      {{}, "geheim1\ngeheim1\n", "Passwort muss mindestens 8 Zeichen lang sein"},
      {{}, "geheim123\ngeheim124\n", "Passwörter stimmen nicht überein"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantError);
    EXPECT_EQ(messageOf(run(c.args, c.input)), c.wantError);
  }
  EXPECT_TRUE(api_.records().empty());
}

// ---- set password on a pseudo-terminal ------------------------------------------------

// The child on the terminal writes this line when the command returned.
constexpr std::string_view kResultMarker = "RESULT:";

// Runs in the child on the terminal. The command's error travels in the text after the marker, so
// the exit code stays 0 even when the command fails, and 3 means only that the write failed.
// Writing straight to the descriptor leaves nothing in a buffer that _exit would drop.
int passwordOnTerminal() {
  const std::string line = std::string(kResultMarker) + messageOf(SetPassword({})) + "\n";
  return ::write(STDOUT_FILENO, line.data(), line.size()) < 0 ? 3 : 0;
}

// A minimal job-control shell on the terminal: runs the command in its own foreground
// process group; when Ctrl+Z stops it, reports whether the terminal echoes, then
// lets it go on in the foreground.
int passwordUnderJobControl() {
  ::signal(SIGTTOU, SIG_IGN);
  // SIGTTOU is ignored across the fork because both sides call tcsetpgrp while possibly in a
  // background group, which would otherwise stop them. The child restores the default before the
  // command runs. Both sides also set the process group, so it is in place whichever of them runs
  // first.
  const pid_t job = ::fork();
  if (job == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::_exit(passwordOnTerminal());
  }
  ::setpgid(job, job);
  ::tcsetpgrp(STDIN_FILENO, job);
  int status = 0;
  // WUNTRACED makes waitpid return when the job stops, not only when it ends. The shell then takes
  // the terminal back, reports the echo flag, and hands the terminal over again before SIGCONT; in
  // the other order the job could touch the terminal from the background and be stopped once more.
  while (::waitpid(job, &status, WUNTRACED) == job && WIFSTOPPED(status)) {
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    termios t{};
    ::tcgetattr(STDIN_FILENO, &t);
    const std::string line = std::string("STOPPED echo=") + ((t.c_lflag & ECHO) ? "on" : "off") + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 4;
    ::tcsetpgrp(STDIN_FILENO, job);
    ::kill(-job, SIGCONT);
  }
  // The job's own exit code is passed on, 5 stands for a job killed by a signal, and 4 above for a
  // failed write.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 5;
}

// What the terminal shows: the line discipline turns "\n" into "\r\n".
std::string onScreen(std::string_view text) { return ReplaceAll(text, "\n", "\r\n"); }

class SetPasswordPtyTest : public ::testing::Test {
 protected:
  // Puts the successful route back and empties the records before each test, so a test that
  // installs another route does not affect the next.
  void SetUp() override { api_.start({{kRoute, answer(200, {{"success", true}})}}); }
  ApiServer& api_ = sharedApi();
};

TEST_F(SetPasswordPtyTest, TypedPasswordIsNeverEchoed) {
  const std::string password = "Tr0ub4dor&3 \"ä\\";
  PtySession pty(passwordOnTerminal);
  ASSERT_TRUE(pty.started());
  // Keys are sent only once the prompt has appeared. Typed earlier, they could reach the terminal
  // while it still echoes and show up on the screen.
  ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();
  EXPECT_FALSE(pty.echoing());
  pty.send(password + "\n");
  ASSERT_TRUE(pty.waitNext("Bestätigung:    ")) << pty.seen();
  EXPECT_FALSE(pty.echoing());
  pty.send(password + "\n");
  ASSERT_TRUE(pty.waitNext(kResultMarker)) << pty.seen();
  // waitNext returns as soon as the marker itself is seen, while the rest of that line may still
  // be on its way. The screen is therefore compared only after finish().
  const int status = pty.finish();

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The newline after each prompt comes from the command, because the Enter key is not echoed
  // either.
  EXPECT_EQ(pty.seen(), onScreen(kUserLine + "  Neues Passwort: \n  Bestätigung:    \n" + kChanged + "RESULT:<none>\n"));
  EXPECT_TRUE(pty.echoing());
  const auto records = api_.records();
  ASSERT_EQ(records.size(), 1u);
  const json sentBody = {{"new_password", password}};
  // The body is compared with the library's own output and with a literal. The literal pins the
  // escaping: one backslash before the quote, a doubled backslash, and the umlaut unescaped.
  EXPECT_EQ(records[0]["body"], sentBody.dump());
  EXPECT_EQ(records[0]["body"], R"({"new_password":"Tr0ub4dor&3 \"ä\\"})");
}

TEST_F(SetPasswordPtyTest, MismatchAndShortPasswordLeaveTheTerminalEchoing) {
  struct Case {
    std::string keys1;
    std::string keys2;  // empty: no confirmation asked
    std::string wantScreen;
    std::string wantError;
  };
  const Case cases[] = {
      {"abcdefgh1\n", "abcdefgh2\n", "  Neues Passwort: \n  Bestätigung:    \n", "Passwörter stimmen nicht überein"},
      {"kurz\n", "", "  Neues Passwort: \n", "Passwort muss mindestens 8 Zeichen lang sein"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantError);
    PtySession pty(passwordOnTerminal);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();
    pty.send(c.keys1);
    // "kurz" fails the length check right after the first prompt, so waiting for a confirmation
    // prompt here would run into the time limit.
    if (!c.keys2.empty()) {
      ASSERT_TRUE(pty.waitNext("Bestätigung:    ")) << pty.seen();
      pty.send(c.keys2);
    }
    ASSERT_TRUE(pty.waitNext(kResultMarker)) << pty.seen();
    pty.finish();
    EXPECT_EQ(pty.seen(), onScreen(kUserLine + c.wantScreen + "RESULT:" + c.wantError + "\n"));
    EXPECT_TRUE(pty.echoing());
  }
  EXPECT_TRUE(api_.records().empty());
}

TEST_F(SetPasswordPtyTest, CtrlCCancelsAndTheTerminalEchoesAgain) {
  struct Case {
    std::string name;
    std::string firstKeys;  // typed before Ctrl+C at the first prompt; empty: get to the second
    std::string wantScreen;
  };
  // The byte \x03 is what Ctrl+C sends. A hex escape in C++ swallows every hex digit that follows,
  // so it has to stay at the end of its literal.
  const Case cases[] = {
      {"at once", "\x03", "  Neues Passwort: \n"},
      {"half typed", "geheim\x03", "  Neues Passwort: \n"},
      {"at the confirmation", "", "  Neues Passwort: \n  Bestätigung:    \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession pty(passwordOnTerminal);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();
    if (c.firstKeys.empty()) {
      pty.send("geheim123\n");
      ASSERT_TRUE(pty.waitNext("Bestätigung:    ")) << pty.seen();
      pty.send("geh\x03");
    } else {
      pty.send(c.firstKeys);
    }
    ASSERT_TRUE(pty.waitNext(kResultMarker)) << pty.seen();
    const int status = pty.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(pty.seen(), onScreen(kUserLine + c.wantScreen + "  Abgebrochen.\nRESULT:<none>\n"));
    EXPECT_TRUE(pty.echoing());
  }
  EXPECT_TRUE(api_.records().empty());
}

TEST_F(SetPasswordPtyTest, TerminationSignalsAtThePromptRestoreEchoFirst) {
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(sig));
    PtySession pty(passwordOnTerminal);
    ASSERT_TRUE(pty.started());
    ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();
    pty.send("geh");
    // This has to hold before the signal is sent, otherwise the echo check after it would pass
    // without anything having been restored.
    ASSERT_FALSE(pty.echoing());
    ASSERT_EQ(::kill(pty.pid(), sig), 0);
    const int status = pty.finish();
    // The process must die of the very signal it received rather than exit with a code, so that
    // its parent sees the real cause. The missing marker below confirms that the command never
    // returned.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(pty.echoing());
    EXPECT_EQ(pty.seen().find(std::string(kResultMarker)), std::string::npos);
  }
}

TEST_F(SetPasswordPtyTest, CtrlZStopsWithEchoOnAndTheFgPromptIsSilentAgain) {
  PtySession pty(passwordUnderJobControl);
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();
  ASSERT_FALSE(pty.echoing());
  // The byte \x1a is Ctrl+Z. The four letters before it must be forgotten after the stop, which
  // the record at the end confirms: it holds only "geheim123".
  pty.send("half\x1a");
  ASSERT_TRUE(pty.waitNext("STOPPED echo=on\r\n")) << pty.seen();
  ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();  // asked again after fg
  EXPECT_FALSE(pty.echoing());
  pty.send("geheim123\n");
  ASSERT_TRUE(pty.waitNext("Bestätigung:    ")) << pty.seen();
  pty.send("geheim123\n");
  ASSERT_TRUE(pty.waitNext(kResultMarker)) << pty.seen();
  pty.finish();
  // The shell's report follows directly on the prompt, since nothing ends that line when the job
  // stops. The empty line comes from the resumed command, which moves to a new line before it
  // prompts again.
  EXPECT_EQ(pty.seen(), onScreen(kUserLine + "  Neues Passwort: STOPPED echo=on\n\n  Neues Passwort: \n"
                                                   "  Bestätigung:    \n" + kChanged + "RESULT:<none>\n"));
  EXPECT_TRUE(pty.echoing());
  const auto records = api_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["body"], R"({"new_password":"geheim123"})");
}

// Every process's command line and environment, as ps would show them and more.
std::string allCommandLinesAndEnvironments() {
  std::string all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only directories with purely numeric names are processes. One that ends between the listing
    // and the reading simply adds an empty text.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    all += ReadFile(entry.path().string() + "/cmdline").value_or("") + "\n";
    all += ReadFile(entry.path().string() + "/environ").value_or("") + "\n";
  }
  return all;
}

TEST_F(SetPasswordPtyTest, PasswordIsOnNoCommandLineAndTheRequestHasATimeLimit) {
  // Replaces the successful route from SetUp with one that takes the request and never answers,
  // which holds the command in the middle of its request long enough to inspect the processes.
  api_.setRoutes({{kRoute, {{"silence", true}}}});
  // Plain ASCII without blanks or quotes, so ps and the files under /proc would show it unchanged
  // and a plain search would find it.
  const std::string password = "NurImSpeicher-42";
  PtySession pty(passwordOnTerminal);
  ASSERT_TRUE(pty.started());
  ASSERT_TRUE(pty.waitNext("Neues Passwort: ")) << pty.seen();
  pty.send(password + "\n");
  ASSERT_TRUE(pty.waitNext("Bestätigung:    ")) << pty.seen();
  // At this point the command already holds the first entry in memory but has sent nothing yet.
  // The search is repeated below while the request is under way.
  const auto ps = RunOutput("ps", {"-eo", "pid,args"});
  ASSERT_FALSE(ps.error) << ps.error->message;
  EXPECT_EQ(ps.value.find(password), std::string::npos) << ps.value;
  pty.send(password + "\n");
  const auto sent = Clock::now();

  // While the request waits for the silent server.
  const auto deadline = Clock::now() + 5s;
  while (api_.records().empty() && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
  // The record proves that the request has reached the server although no answer exists, so the
  // searches that follow really fall into the time of the transfer.
  ASSERT_EQ(api_.records().size(), 1u);
  const auto during = RunOutput("ps", {"-eo", "pid,args"});
  EXPECT_EQ(during.value.find(password), std::string::npos) << during.value;
  EXPECT_EQ(allCommandLinesAndEnvironments().find(password), std::string::npos);

  // These 30 seconds have to exceed the request's own time limit, or the test would give up before
  // the command does.
  ASSERT_TRUE(pty.waitNext(kResultMarker, 30s)) << pty.seen();
  const auto waited = Clock::now() - sent;
  // The clock starts when the confirmation is typed, slightly before the request itself. The half
  // second below and the 5 seconds above the limit absorb timer and scheduling differences.
  EXPECT_GE(waited, kPasswordRequestTimeout - 500ms);
  EXPECT_LT(waited, kPasswordRequestTimeout + 5s);
  pty.finish();
  EXPECT_EQ(pty.seen(), onScreen(kUserLine + "  Neues Passwort: \n  Bestätigung:    \n" + kNotChanged + "RESULT:" +
                                       "API nicht erreichbar: POST " + kPasswordUrl + ": Timeout was reached\n"));
  EXPECT_EQ(pty.seen().find(password), std::string::npos);
  EXPECT_TRUE(pty.echoing());
}

}  // namespace
}  // namespace korvane::commands
