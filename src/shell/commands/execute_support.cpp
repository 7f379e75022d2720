// `execute support-bundle`: one archive for the vendor's support in the backup store, with
// the masked configuration, the views, the journal and the kernel's messages; never a
// secret that the configuration view masks, never the database.

#include "shell/commands/execute_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include "core/config_mask.h"
#include "core/fd.h"
#include "core/files.h"
#include "core/hostname.h"
#include "core/journal.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/private_dir.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/audit.h"
#include "shell/commands/common.h"
#include "shell/commands/configuration.h"
#include "shell/commands/execute.h"
#include "shell/commands/execute_backup.h"
#include "shell/commands/execute_common.h"
#include "shell/commands/show.h"

namespace korvane::commands {
namespace {

// The kernel's ring buffer can be large; support reads its end.
constexpr std::size_t kKernelBytes = std::size_t{1} << 20;

// The appliance's units, as the journal names the process that logged and the unit a
// message of the system manager is about; then our own programs.
constexpr std::string_view kUnits[] = {"docker.service",  "keepalived.service", "unbound.service",
                                       "chrony.service",  "nftables.service",   "systemd-networkd.service",
                                       outside::kAppUnit, "korvane-setup.service"};
constexpr std::string_view kIdentifiers[] = {"korvane", "korvane-setup"};

struct Part {
  std::string file;
  std::string title;
  std::function<Result<std::string>()> collect;
};

Result<std::string> capturedView(EntryFunction view, const Args& args = {}) {
  Result<std::string> r;
  {
    OutputCapture capture;
    r.error = view(args);
    r.value = stripColours(capture.text());
  }
  return r;
}

Result<std::string> containerEngine() {
  auto run = RunCombined(outside::kDocker, outside::kDockerPsTableArgs);
  if (run.error) run.error = MakeError(journal::OneLine(run.value + ": " + run.error->message));
  run.value += "\n";
  return run;
}

Result<std::string> kernelMessages() {
  auto run = RunCombined("dmesg", {"--time-format=iso"});
  if (run.error) {
    run.error = MakeError(journal::OneLine(run.value + ": " + run.error->message));
    return run;
  }
  run.value = newestBytes(run.value + "\n", kKernelBytes).text;
  return run;
}

Result<std::string> versions() {
  Result<std::string> r;
  const auto line = [](std::string_view label, const std::string& value) {
    return PadRight(std::string(label) + ":", 16) + (value.empty() ? "–" : value) + "\n";
  };
  r.value += line("Korvane OS", ReadFileFirstLine(paths::kOsVersion));
  r.value += line("Korvane App", ReadFileFirstLine(paths::kAppVersion));
  r.value += line("Linux Kernel", RunOutput("uname", {"-srvmo"}).value);
  r.value += line("Docker Engine", RunOutputShell(outside::kDockerServerVersionCmd).value);
  r.value += "\nPakete:\n";
  // dpkg-query names the packages it knows and fails for the others, which is no failure here.
  r.value += RunOutput("dpkg-query", {"-W", "-f", "${Package} ${Version}\\n", "korvane-console", "keepalived",
                                      "unbound", "nftables", "chrony", "netplan.io", "docker.io", "docker-ce"})
                 .value +
             "\n";
  return r;
}

std::vector<std::string> journalArgs() {
  std::vector<std::string> args{"--no-pager", "-o", "short-iso-precise", "--since=-24h"};
  for (const auto unit : kUnits) args.push_back("_SYSTEMD_UNIT=" + std::string(unit));
  args.emplace_back("+");
  for (const auto unit : kUnits) args.push_back("UNIT=" + std::string(unit));
  args.emplace_back("+");
  for (const auto id : kIdentifiers) args.push_back("SYSLOG_IDENTIFIER=" + std::string(id));
  return args;
}

// The local time now in both forms the bundle uses: its name's stamp and the manifest's line.
struct Now {
  std::string stamp;
  std::string readable;
};
Now localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char buf[64];
  Now out;
  out.stamp = backupTimestamp(local);
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &local) != 0) out.readable = buf;
  return out;
}

// One part's line of the manifest.
std::string manifestLine(const std::string& file, const std::string& title, const Status& err, const std::string& extra) {
  std::string line = PadRight(err ? "FEHLER" : "ok", 8) + PadRight(file, 28) + title;
  if (!extra.empty()) line += " – " + extra;
  if (err) line += " – " + journal::OneLine(err->message);
  return line + "\n";
}

// The bundle's files while they are gathered: a directory of ours in the store.
class Bundle {
 public:
  Bundle(PrivateDir staging, std::string name, std::vector<std::string> secrets)
      : staging_(std::move(staging)), name_(std::move(name)), secrets_(std::move(secrets)) {}

  Status Open() {
    if (::mkdirat(staging_.fd(), name_.c_str(), 0700) != 0) return MakeError(std::string("mkdir: ") + std::strerror(errno));
    dir_ = Fd(::openat(staging_.fd(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir_.open()) return MakeError(std::string("open: ") + std::strerror(errno));
    return std::nullopt;
  }

  // Writes a part, every known secret scrubbed from it first.
  Status Add(const std::string& file, std::string_view content) {
    const std::string scrubbed = ScrubSecrets(content, secrets_);
    const Fd fd(::openat(dir_.get(), file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.open()) return MakeError(file + ": " + std::strerror(errno));
    if (const int err = WriteAll(fd.get(), scrubbed)) return MakeError(file + ": " + std::strerror(err));
    bytes_ += scrubbed.size();
    return std::nullopt;
  }

  // A file for a child's output, outside the bundle's directory; its descriptor.
  Result<Fd> Scratch(const char* name) {
    Result<Fd> r;
    r.value = Fd(::openat(staging_.fd(), name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!r.value.open()) r.error = MakeError(std::string(name) + ": " + std::strerror(errno));
    return r;
  }

  std::size_t bytes() const { return bytes_; }
  const std::string& stagingPath() const { return staging_.path(); }
  const std::string& name() const { return name_; }
  const std::vector<std::string>& secrets() const { return secrets_; }

 private:
  PrivateDir staging_;
  std::string name_;
  std::vector<std::string> secrets_;
  Fd dir_;
  std::size_t bytes_ = 0;
};

// The content of a descriptor from `offset` on.
std::optional<std::string> readFrom(int fd, off_t offset) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    offset += n;
  }
}

// The journal of the last 24 hours within `budget` bytes, its oldest lines cut first.
Result<std::string> journalPart(Bundle& bundle, std::size_t budget, std::string& note) {
  Result<std::string> r;
  auto raw = bundle.Scratch("journal.raw");
  if (!raw.ok()) {
    r.error = raw.error;
    return r;
  }
  if (auto err = RunToFile("journalctl", journalArgs(), raw.value.get())) {
    r.error = MakeError(journal::OneLine(err->message));
    return r;
  }
  struct stat st {};
  if (::fstat(raw.value.get(), &st) != 0) {
    r.error = MakeError(std::string("journal: ") + std::strerror(errno));
    return r;
  }
  const auto total = static_cast<std::size_t>(st.st_size);
  // One byte before the cut, to tell whether it falls at a line's start.
  const std::size_t from = total > budget ? total - budget - 1 : 0;
  auto text = readFrom(raw.value.get(), static_cast<off_t>(from));
  if (!text) {
    r.error = MakeError(std::string("journal: ") + std::strerror(errno));
    return r;
  }
  // The line the cut falls into goes whole, before the scrub could miss a secret cut in two.
  std::size_t dropped = 0;
  if (total > budget) {
    const std::size_t lineEnd = text->find('\n');
    dropped = lineEnd == std::string::npos ? text->size() : lineEnd + 1;
    text->erase(0, dropped);
  }
  // Scrubbing can lengthen a line, so the scrubbed text is cut once more.
  const Cut cut = newestBytes(ScrubSecrets(*text, bundle.secrets()), budget);
  const std::size_t left = from + dropped + cut.dropped;
  if (left > 0) note = "gekürzt: die ältesten " + formatBytes(static_cast<std::int64_t>(left)) + " fehlen";
  r.value = cut.text;
  return r;
}

// The bundle's directory packed into the store under its final name, root's alone.
Result<std::int64_t> packBundle(int storeFd, const Bundle& bundle, const std::string& archiveName) {
  Result<std::int64_t> r;
  std::string temp;
  auto file = CreateFileAt(storeFd, "." + archiveName + ".", 0600, temp);
  if (!file.ok()) {
    r.error = file.error;
    return r;
  }
  const auto fail = [&](Error err) {
    (void)::unlinkat(storeFd, temp.c_str(), 0);
    r.error = std::move(err);
    return r;
  };
  const Status run = RunToFile(
      "tar", {"czf", "-", "--owner=0", "--group=0", "--numeric-owner", "-C", bundle.stagingPath(), "--", bundle.name()},
      file.value.get());
  if (run) return fail(Wrap("tar: ", *run));
  struct stat st {};
  if (::fchown(file.value.get(), 0, 0) != 0 || ::fchmod(file.value.get(), 0600) != 0 ||
      ::fsync(file.value.get()) != 0 || ::fstat(file.value.get(), &st) != 0) {
    return fail(MakeError(std::strerror(errno)));
  }
  if (st.st_size > kSupportBundleCap) return fail(MakeError("größer als 64 MiB"));
  if (::renameat(storeFd, temp.c_str(), storeFd, archiveName.c_str()) != 0) return fail(MakeError(std::strerror(errno)));
  (void)::fsync(storeFd);
  r.value = st.st_size;
  return r;
}

}  // namespace

Cut newestBytes(std::string_view text, std::size_t budget) {
  if (text.size() <= budget) return {std::string(text), 0};
  std::size_t from = text.size() - budget;
  // Whole lines only: the cut line goes with the older ones.
  if (from > 0 && text[from - 1] != '\n') {
    const std::size_t next = text.find('\n', from);
    from = next == std::string_view::npos ? text.size() : next + 1;
  }
  return {std::string(text.substr(from)), from};
}

Status ExecuteSupportBundle(const Args& args) {
  if (!args.empty()) return WrongWords();
  if (auto err = RequireRoot()) return err;
  const Now now = localNow();
  const std::string path = std::string(paths::kSupportPrefix) + now.stamp + std::string(paths::kSupportSuffix);
  const std::string archiveName = BaseNameOf(path);
  const std::string name = archiveName.substr(0, archiveName.size() - paths::kSupportSuffix.size());

  Header("Support-Archiv");
  Print("  Ziel: " + Value_(path) + "\n");
  Print("\n");
  if (auto err = MakeDirs(paths::kBackupDir)) return Wrap("Backup-Verzeichnis: ", *err);
  bool refused = false;
  auto store = OpenGuardedDirectory(paths::kBackupDir.path, ::geteuid(), refused);
  if (!store.ok()) return Wrap(refused ? "✗ Backup-Verzeichnis: " : "Backup-Verzeichnis: ", *store.error);

  // Declared first, so the staging directory is gone before a held-back signal ends us.
  const ScopedHoldTermination holdTermination;
  auto staging = PrivateDir::Create(store.value.get(), paths::kBackupDir.path);
  if (!staging.ok()) return Wrap("Backup-Verzeichnis: ", *staging.error);
  const ConfigSnapshot running = runningConfiguration();
  Bundle bundle(std::move(staging.value), name, snapshotSecrets(running));
  if (auto err = bundle.Open()) return Wrap("Support-Archiv: ", *err);

  const std::vector<Part> parts = {
      {"konfiguration.txt", "Konfiguration (maskiert)",
       [&] { return Result<std::string>{formatView(configurationView(running), false), std::nullopt}; }},
      {"show-system.txt", "show system", [] { return capturedView(showSystemStatus); }},
      {"show-network-interfaces.txt", "show network interfaces", [] { return capturedView(showNetworkInterfaces); }},
      {"show-network-routes.txt", "show network routes", [] { return capturedView(showNetworkRoutes); }},
      {"show-network-arp.txt", "show network arp", [] { return capturedView(showNetworkARP); }},
      {"show-ha.txt", "show ha", [] { return capturedView(ShowHA); }},
      {"show-service.txt", "show service", [] { return capturedView(ShowService); }},
      {"show-firewall.txt", "show firewall", [] { return capturedView(ShowFirewall); }},
      {"show-dns.txt", "show dns", [] { return capturedView(ShowDNS); }},
      {"container.txt", "Container-Engine (docker ps -a)", containerEngine},
      {"kernel.txt", "Kernel-Meldungen (dmesg)", kernelMessages},
      {"versionen.txt", "Versionen", versions},
  };
  std::string manifest;
  int failed = 0;
  const auto record = [&](const std::string& file, const std::string& title, Result<std::string> part,
                          const std::string& extra) {
    ProgressLine progress(title + "...");
    if (auto err = bundle.Add(file, part.value); err && !part.error) part.error = err;
    manifest += manifestLine(file, title, part.error, extra);
    if (!part.error) {
      progress.Ok();
      return;
    }
    ++failed;
    progress.Failed();
    PrintColouredLine(Hint_, Printable(ScrubSecrets(journal::OneLine(part.error->message), bundle.secrets())));
  };
  for (const Part& part : parts) {
    if (TerminationPending()) return PrintCancelled();
    record(part.file, part.title, part.collect(), "");
  }
  if (TerminationPending()) return PrintCancelled();
  // The journal takes what is left of the cap, less room for the manifest and tar's headers.
  const std::size_t used = bundle.bytes() + manifest.size() + kSupportBundleReserve;
  const std::size_t budget = used < static_cast<std::size_t>(kSupportBundleCap) ? kSupportBundleCap - used : 0;
  std::string cutNote;
  auto log = journalPart(bundle, budget, cutNote);
  record("journal.txt", "Journal (24 h)", std::move(log), cutNote);

  const std::string head = "Korvane Support-Archiv " + name + "\nErstellt: " + now.readable +
                           " auf " + KernelHostName() + "\nGeheimnisse maskiert (" + std::string(kSecretMask) +
                           "), ohne Datenbank-Dump.\n\n";
  if (auto err = bundle.Add("manifest.txt", head + manifest)) return Wrap("Support-Archiv: ", *err);
  if (TerminationPending()) return PrintCancelled();

  ProgressLine packing("Packe Archiv...");
  const auto packed = packBundle(store.value.get(), bundle, archiveName);
  if (!packed.ok()) {
    packing.Failed();
    return Wrap("Support-Archiv: ", *packed.error);
  }
  packing.Ok();
  RecordSupportBundle(path, packed.value);
  Print("\n  " + Ok_("✓ Support-Archiv erstellt: " + path) + "\n");
  Print("  Größe: " + formatBytes(packed.value) + "\n");
  if (failed > 0) {
    PrintColouredLine(Warning_, std::to_string(failed) + " Teil(e) fehlgeschlagen, siehe manifest.txt im Archiv.");
  }
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
