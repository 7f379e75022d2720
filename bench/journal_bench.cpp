// What the journal costs: recording one command, and sd_journal_sendv against our own
// native-protocol send, both per entry and as the start-up of a process that sends one
// entry (libsystemd loaded on first use, as the shell would have to at session start).
// Runs inside the appliance sandbox, whose /run is its own: the bench listens on the
// journal's socket itself.
//   scripts/sandbox -- build/bench/journal_bench

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/journal.h"
#include "core/paths.h"
#include "shell/commands/audit.h"

namespace {

using namespace korvane;

// A new network namespace queues at most 10 datagrams per socket (net.unix.max_dgram_qlen):
// drained before that, every send is taken. (A full queue makes sd_journal_sendv wait.)
constexpr int kDrainEvery = 8;

// Binds the journal's path and throws away what arrives, so the buffer never fills.
class Listener {
 public:
  Listener() {
    const std::string path(paths::kJournalSocket);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) std::perror("bind");
  }
  ~Listener() {
    ::close(fd_);
    std::filesystem::remove(std::string(paths::kJournalSocket));
  }
  int drain() {
    char buffer[65536];
    int n = 0;
    while (::recv(fd_, buffer, sizeof buffer, 0) >= 0) ++n;
    return n;
  }

 private:
  int fd_ = -1;
};

journal::Entry sampleEntry() {
  journal::Entry entry{.identifier = "korvane", .event = "command", .message = "Befehl ausgeführt: set hostname fw-01"};
  entry.fields.push_back({"KORVANE_COMMAND", "set hostname fw-01"});
  journal::SetResult(entry, journal::Result::Ok);
  return entry;
}

using SendV = int (*)(const struct iovec*, int);

SendV loadSendV() {
  void* library = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  return reinterpret_cast<SendV>(::dlsym(library, "sd_journal_sendv"));
}

// The entry as sd_journal_sendv takes it: one "NAME=value" per iovec.
int sendThroughLibsystemd(SendV sendv, const journal::Entry& entry) {
  std::vector<std::string> items = {"MESSAGE=" + entry.message,
                                    "PRIORITY=" + std::to_string(static_cast<int>(entry.priority)),
                                    "SYSLOG_IDENTIFIER=" + std::string(entry.identifier),
                                    "KORVANE_EVENT=" + std::string(entry.event)};
  for (const auto& field : entry.fields) items.push_back(field.name + "=" + field.value);
  for (const auto& field : journal::CallerFields()) items.push_back(field.name + "=" + field.value);
  std::vector<iovec> iov;
  for (auto& item : items) iov.push_back({item.data(), item.size()});
  return sendv(iov.data(), static_cast<int>(iov.size()));
}

// ---- Per entry, in this process ------------------------------------------------------

void BM_RecordCommand(benchmark::State& state) {
  Listener listener;
  commands::BeginCommandAudit({"set", "hostname", "fw-01"});
  int i = 0;
  for (auto _ : state) {
    commands::RecordCommand(std::nullopt);
    if (++i % kDrainEvery == 0) listener.drain();
  }
}
BENCHMARK(BM_RecordCommand);

void BM_RecordCommandNoJournal(benchmark::State& state) {
  std::filesystem::remove(std::string(paths::kJournalSocket));
  commands::BeginCommandAudit({"set", "hostname", "fw-01"});
  for (auto _ : state) commands::RecordCommand(std::nullopt);
}
BENCHMARK(BM_RecordCommandNoJournal);

void BM_NativeSend(benchmark::State& state) {
  Listener listener;
  const journal::Entry entry = sampleEntry();
  int i = 0;
  for (auto _ : state) {
    journal::Send(entry);
    if (++i % kDrainEvery == 0) listener.drain();
  }
}
BENCHMARK(BM_NativeSend);

void BM_SdJournalSendv(benchmark::State& state) {
  const SendV sendv = loadSendV();
  if (sendv == nullptr) {
    state.SkipWithError("libsystemd.so.0 not loadable");
    return;
  }
  Listener listener;
  const journal::Entry entry = sampleEntry();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sendThroughLibsystemd(sendv, entry));
    if (++i % kDrainEvery == 0) listener.drain();
  }
}
BENCHMARK(BM_SdJournalSendv);

// ---- A whole process that sends one entry ----------------------------------------------

// This binary again as a child that sends one entry the given way and ends.
void spawnSender(benchmark::State& state, const char* how) {
  Listener listener;
  char self[] = "/proc/self/exe";
  char flag[] = "--send-one";
  std::string way = how;
  char* argv[] = {self, flag, way.data(), nullptr};
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (::posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("sender failed");
      break;
    }
    listener.drain();
  }
}

void BM_ProcessSendsOneNative(benchmark::State& state) { spawnSender(state, "native"); }
BENCHMARK(BM_ProcessSendsOneNative)->UseRealTime();

void BM_ProcessSendsOneLibsystemd(benchmark::State& state) { spawnSender(state, "libsystemd"); }
BENCHMARK(BM_ProcessSendsOneLibsystemd)->UseRealTime();

// The floor both share: a process that starts and ends without sending.
void BM_ProcessSendsNothing(benchmark::State& state) { spawnSender(state, "none"); }
BENCHMARK(BM_ProcessSendsNothing)->UseRealTime();

int sendOne(const std::string& how) {
  const journal::Entry entry = sampleEntry();
  if (how == "native") {
    journal::Send(entry);
  } else if (how == "libsystemd") {
    const SendV sendv = loadSendV();
    if (sendv == nullptr || sendThroughLibsystemd(sendv, entry) < 0) return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--send-one") == 0) return sendOne(argv[2]);
  if (std::getenv("KORVANE_SANDBOX") == nullptr) {
    std::fputs("journal_bench: run it inside the sandbox: scripts/sandbox -- build/bench/journal_bench\n", stderr);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
