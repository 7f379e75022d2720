#include "setup-wizard/apply.h"

#include <crypt.h>
#include <string.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/address.h"
#include "core/files.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "setup-wizard/apply_journal.h"

namespace korvane::setup {
namespace {

// Renames every other netplan file so that only ours configures the network.
constexpr std::string_view kRenameNetplanFiles =
    "for f in /etc/netplan/*.yaml; do [ \"$f\" != '/etc/netplan/01-korvane.yaml' ] && mv \"$f\" \"${f}.bak\" "
    "2>/dev/null; done";

constexpr std::string_view kBcryptPrefix = "$2a$";
constexpr unsigned long kBcryptCost = 10;
constexpr std::size_t kBcryptMaxBytes = 72;
constexpr std::size_t kBcryptHashLength = 60;

constexpr std::string_view kDefaultVipPrefix = "24";

// A value that goes into one line of a file must not break that line.
Status refuseControlChars(std::string_view label, std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return MakeError(std::string(label) + " enthält Steuerzeichen");
  }
  return std::nullopt;
}

// The static values go into netplan's YAML as they stand; none may add a key or an entry.
Status refuseNonAddresses(const Config& cfg) {
  if (cfg.DHCP) return std::nullopt;
  for (const auto& [label, value] : {std::pair<std::string_view, std::string_view>{"IP-Adresse", cfg.IPAddress},
                                     {"Gateway", cfg.Gateway},
                                     {"DNS-1", cfg.DNS1},
                                     {"DNS-2", cfg.DNS2}}) {
    if (label == "DNS-2" && value.empty()) continue;
    if (!IsAddressText(value)) return MakeError(std::string(label) + " ist keine Adresse");
  }
  return std::nullopt;
}

// A child's multi-line output squeezed into one log line.
std::string oneLine(std::string_view text) {
  std::vector<std::string> parts;
  for (const auto& line : Split(text, '\n')) {
    std::string trimmed = TrimSpace(line);
    if (!trimmed.empty()) parts.push_back(std::move(trimmed));
  }
  return Join(parts, " ");
}

// Runs a child whose failure the caller reports as "<what>: <output>: <reason>".
Status runReported(std::string_view what, std::string_view program, const std::vector<std::string>& args) {
  const auto run = RunCombined(program, args);
  if (run.ok()) return std::nullopt;
  return Wrap(what, CombinedRunError(run));
}

}  // namespace

// ---- Pure pieces -----------------------------------------------------------------

std::string_view roleName(HAMode haMode) {
  switch (haMode) {
    case HAMode::Standalone: return "STANDALONE";
    case HAMode::Master: return "MASTER";
    case HAMode::Backup: return "BACKUP";
  }
  return "";
}

std::string wizardNetplanFile(const Config& cfg) {
  if (cfg.DHCP) return NetplanDHCP(cfg.Interface);
  return NetplanStatic(cfg.Interface, cfg.IPAddress, cfg.Gateway, NetplanDnsList(cfg.DNS1, cfg.DNS2));
}

VirtualAddress splitVIP(std::string_view vip) {
  const auto parts = Split(vip, '/');
  if (parts.size() == 2) return {parts[0], parts[1]};
  return {std::string(vip), std::string(kDefaultVipPrefix)};
}

std::string localAddress(const Config& cfg, const std::vector<NetInterface>& system) {
  if (!cfg.DHCP && !cfg.IPAddress.empty()) {
    if (const auto prefix = ParsePrefix(cfg.IPAddress)) return prefix->address.toString();
  }
  for (const auto& iface : system) {
    if (iface.isLoopback()) continue;
    for (const auto& text : iface.addresses) {
      const auto prefix = ParsePrefix(text);
      if (prefix && !prefix->address.isLoopback()) return prefix->address.toString();
    }
  }
  return "";
}

KeepalivedConfig keepalivedConfigFor(const Config& cfg, std::string_view localIP) {
  const VirtualAddress vip = splitVIP(cfg.VIP);
  return KeepalivedConfig{
      .role = std::string(roleName(cfg.HAMode)),
      .interface = cfg.Interface,
      .priority = cfg.HAMode == HAMode::Master ? kMasterPriority : kBackupPriority,
      .localIP = std::string(localIP),
      .peerIP = cfg.PeerIP,
      .password = cfg.HAPassword,
      .vipAddress = vip.address,
      .vipPrefix = vip.prefix,
  };
}

std::string connectivityLogLine(Connectivity result) {
  if (!result.gwOK) return "  ⚠ Gateway nicht erreichbar — Netzwerk prüfen nach Setup";
  if (result.inetOK) return "  ✓ Gateway erreichbar, Internet verfügbar";
  return "  ✓ Gateway erreichbar (kein Internet — ggf. Proxy nötig)";
}

// libxcrypt's errno as the operator reads it: in German, never the C library's English.
std::string cryptErrorText(int err) {
  switch (err) {
    case EINVAL: return "ungültige Einstellung";
    case ERANGE: return "Puffer zu klein";
    case ENOMEM: return "nicht genug Speicher";
    case ENOSYS:
    case EOPNOTSUPP: return "Verfahren nicht verfügbar";
    default: return "Fehler " + std::to_string(err);
  }
}

Result<std::string> bcryptHash(std::string_view password) {
  if (password.size() > kBcryptMaxBytes) return {"", MakeError("bcrypt: Passwort zu lang (max. 72 Bytes)")};
  // crypt_r stops at a NUL byte; hashing only the part before it would accept other passwords too.
  if (password.find('\0') != std::string_view::npos) return {"", MakeError("bcrypt: Passwort enthält ein NUL-Byte")};

  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (::crypt_gensalt_rn(kBcryptPrefix.data(), kBcryptCost, nullptr, 0, setting, sizeof setting) == nullptr) {
    return {"", MakeError("bcrypt: Salt nicht erzeugt: " + cryptErrorText(errno))};
  }
  // Zeroed, as crypt_r wants it on first use; on the heap because it is 32 KiB.
  auto data = std::make_unique<crypt_data>();
  std::string phrase(password);
  const char* out = ::crypt_r(phrase.c_str(), setting, data.get());
  std::string hash = out == nullptr ? "" : out;
  ::explicit_bzero(phrase.data(), phrase.size());
  ::explicit_bzero(data.get(), sizeof *data);
  if (hash.size() != kBcryptHashLength || !hash.starts_with(kBcryptPrefix)) {
    return {"", MakeError("bcrypt: Hash nicht berechnet")};
  }
  return {std::move(hash), std::nullopt};
}

// ---- Steps -----------------------------------------------------------------------

Status applyHostname(std::string_view name) {
  if (auto err = refuseControlChars("Hostname", name)) return err;
  // A name that starts with "-" stays the name and never becomes an option.
  std::vector<std::string> args{"set-hostname"};
  if (name.starts_with('-')) args.emplace_back("--");
  args.emplace_back(name);
  const auto run = RunCombined("hostnamectl", args);
  if (!run.ok()) return CombinedRunError(run);

  if (auto err = WriteHostnameFile(name)) return err;
  return WriteHostsForSetup(name);
}

Status applyNetwork(const Config& cfg) {
  if (auto err = refuseNonAddresses(cfg)) return err;
  const std::string file = wizardNetplanFile(cfg);
  (void)RunOutputShell(kRenameNetplanFiles);
  if (auto err = WriteFile(paths::kWizardNetplan, file)) return err;
  return runReported("netplan apply: ", "netplan", {"apply"});
}

Status applyPassword(std::string_view password) {
  const auto hash = bcryptHash(password);
  if (!hash.ok()) return hash.error;
  if (auto err = MakeDirs(paths::kEtcDir)) return err;
  // Root's alone, whatever an older file allowed: the hash can be attacked offline.
  return WriteFileExact(paths::kInitialAdminPassword, hash.value, FileOwner{0, 0});
}

Status applyHA(const Config& cfg) {
  const std::string_view role = roleName(cfg.HAMode);
  if (!isCluster(cfg.HAMode)) {
    return MakeError("unbekannter HA-Modus " + std::to_string(static_cast<int>(cfg.HAMode)));
  }
  for (const auto& [label, value] : {std::pair<std::string_view, std::string_view>{"Interface", cfg.Interface},
                                     {"Virtual IP", cfg.VIP},
                                     {"Peer-IP", cfg.PeerIP},
                                     {"VRRP-Passwort", cfg.HAPassword}}) {
    if (auto err = refuseControlChars(label, value)) return err;
  }

  const std::string local = localAddress(cfg, ListInterfaces());
  const KeepalivedConfig keepalived = keepalivedConfigFor(cfg, local);
  if (auto err = MakeDirs(paths::kKeepalivedDir)) return err;
  if (auto err = WriteKeepalivedConf(keepalived)) return err;
  return WriteRoleFile(ToLowerASCII(role), local, cfg.PeerIP);
}

std::vector<std::string> startKeepalived() {
  std::vector<std::string> warnings;
  // Both are tried: a unit that cannot be enabled may still start now, and the other way round.
  if (auto err = runReported("enable: ", "systemctl", {"enable", "keepalived"})) {
    warnings.push_back("  ⚠ keepalived konnte nicht aktiviert werden: " + oneLine(err->message));
  }
  if (auto err = runReported("restart: ", "systemctl", {"restart", "keepalived"})) {
    warnings.push_back("  ⚠ keepalived konnte nicht gestartet werden: " + oneLine(err->message));
  }
  if (!warnings.empty()) warnings.emplace_back("  → Manuell starten: systemctl enable --now keepalived");
  return warnings;
}

Status startApplication() {
  const std::string unit(outside::kAppUnit);
  if (auto err = runReported("enable: ", "systemctl", {"enable", unit})) return err;
  return runReported("start: ", "systemctl", {"start", unit});
}

Connectivity applyAndTestNetwork(const Config& cfg) {
  if (auto err = applyNetwork(cfg)) {
    // One screen line: a child's output may run over several.
    return {false, false, Join(Fields(err->message), " ")};
  }
  waitForNetwork(cfg);
  return testConnectivity(cfg);
}

// ---- The run ---------------------------------------------------------------------

namespace {

// What one step of the run adds to the log after its announcement, and its failure
// (wrapped for the operator), if it failed.
struct StepOutcome {
  std::vector<std::string> lines;
  Status failure;
};

// The error wrapped with `prefix`, or the line `done`.
StepOutcome doneOrFailed(std::string_view prefix, const Status& err, std::string_view done) {
  if (err) return {{}, Wrap(prefix, *err)};
  return {{std::string(done)}, std::nullopt};
}

StepOutcome setHostname(const Config& cfg) {
  return doneOrFailed("Hostname: ", applyHostname(cfg.Hostname), "  ✓ Hostname gesetzt");
}

StepOutcome configureNetwork(const Config& cfg) {
  return doneOrFailed("Netzwerk: ", applyNetwork(cfg), "  ✓ Netzwerk konfiguriert");
}

// Cannot fail: an unreachable gateway is only a warning line.
StepOutcome checkConnectivity(const Config& cfg) {
  waitForNetwork(cfg);
  return {{connectivityLogLine(pingGatewayAndInternet(cfg))}, std::nullopt};
}

StepOutcome setAdminPassword(const Config& cfg) {
  return doneOrFailed("Passwort: ", applyPassword(cfg.AdminPassword), "  ✓ Admin-Passwort gesetzt");
}

std::string clusterAnnouncement(const Config& cfg) {
  return isCluster(cfg.HAMode) ? "Konfiguriere HA-Cluster..." : "HA-Modus: Standalone (kein Cluster)";
}

StepOutcome configureCluster(const Config& cfg) {
  if (!isCluster(cfg.HAMode)) return {};
  if (auto err = applyHA(cfg)) return {{}, Wrap("HA: ", *err)};
  // keepalived may be missing or refuse to start before the peer exists: the run goes on.
  std::vector<std::string> warnings = startKeepalived();
  if (warnings.empty()) return {{"  ✓ HA-Cluster konfiguriert"}, std::nullopt};
  return {std::move(warnings), std::nullopt};
}

StepOutcome markSetupComplete(const Config&) {
  if (auto err = MakeDirs(paths::kEtcDir)) return {{}, Wrap("Verzeichnis: ", *err)};
  return doneOrFailed("Setup-Flag: ", WriteFile(paths::kSetupFlag, ""), "  ✓ Setup-Flag gesetzt");
}

StepOutcome startServices(const Config&) {
  if (auto err = startApplication()) {
    return {{"  ⚠ Dienste konnten nicht gestartet werden: " + oneLine(err->message),
             "  → Manuell starten: systemctl start korvane-app"},
            err};
  }
  return {{"  ✓ Korvane Dienste gestartet"}, std::nullopt};
}

// What a failed step means for the run.
enum class OnFailure {
  Stop,  // the run ends with the step's error; the setup flag is not written
  Warn,  // the step's lines say what went wrong and the run goes on
};

struct ApplyStep {
  std::string (*announce)(const Config&);
  StepOutcome (*act)(const Config&);
  OnFailure onFailure;
};

// The run, in order; each step appends its announcement before it acts.
constexpr ApplyStep kApplySteps[] = {
    {[](const Config& cfg) { return "Setze Hostname: " + cfg.Hostname; }, setHostname, OnFailure::Stop},
    {[](const Config&) { return std::string("Konfiguriere Netzwerk..."); }, configureNetwork, OnFailure::Stop},
    {[](const Config&) { return std::string("Teste Netzwerkverbindung..."); }, checkConnectivity, OnFailure::Warn},
    {[](const Config&) { return std::string("Setze Admin-Passwort..."); }, setAdminPassword, OnFailure::Stop},
    {clusterAnnouncement, configureCluster, OnFailure::Stop},
    {[](const Config&) { return std::string("Markiere Setup als abgeschlossen..."); }, markSetupComplete,
     OnFailure::Stop},
    {[](const Config&) { return std::string("Starte Korvane Dienste..."); }, startServices, OnFailure::Warn},
};

}  // namespace

ApplyResult applyConfig(Config cfg) {
  ApplyResult result;
  recordApplyStart(cfg);
  for (const ApplyStep& step : kApplySteps) {
    result.log.push_back(step.announce(cfg));
    StepOutcome outcome = step.act(cfg);
    recordApplySteps(outcome.lines);
    for (std::string& line : outcome.lines) result.log.push_back(std::move(line));
    if (outcome.failure && step.onFailure == OnFailure::Stop) {
      result.err = std::move(outcome.failure);
      recordApplyEnd(result);
      return result;
    }
  }
  result.log.emplace_back("  ✓ Setup abgeschlossen");
  // The lease's address, for the done screen's GUI link.
  if (cfg.DHCP) result.address = heldIPv4Address(ListInterfaces(), cfg.Interface);
  recordApplyEnd(result);
  return result;
}

}  // namespace korvane::setup
