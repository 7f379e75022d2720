// `show system`: the appliance's overview, its versions, and its current load.

#include "core/appliance_files.h"
#include "core/files.h"
#include "core/hostname.h"
#include "core/netif.h"
#include "core/outside.h"
#include "core/paths.h"
#include "core/units.h"
#include "shell/commands/common.h"
#include "shell/commands/show.h"
#include "shell/commands/show_format.h"
#include "shell/commands/show_parsers.h"

namespace korvane::commands {
namespace {

// Row 2 of df skips the header; used, size and percentage are joined, so 5G used of 20G at 25%
// gives "5G/20G (25%)". When df prints nothing, awk still exits cleanly with no output.
constexpr std::string_view kDiskCmd = "df -h / | awk 'NR==2 {print $3\"/\"$2\" (\"$5\")\"}'";
constexpr std::string_view kKernelCmd = "uname -r";
// Two samples half a second apart: the first top report covers the time since boot, so tail keeps
// the second, which shows the load now. The command therefore takes at least that half second.
constexpr std::string_view kCpuCmd = "top -bn2 -d0.5 | grep 'Cpu(s)' | tail -1 | awk '{print 100-$8\"%\"}'";
// The percentage is cut to a whole number by %d: 1500 used of 4000 is 37.5 and prints "1500MB /
// 4000MB (37%)".
constexpr std::string_view kMemoryMegabytesCmd =
    "free -m | awk '/^Mem:/ {printf \"%dMB / %dMB (%d%%)\", $3, $2, $3*100/$2}'";
// Blank lines and the column header are dropped and at most five lines kept; errors are discarded,
// so a missing iostat yields empty output instead of a shell message in the row.
constexpr std::string_view kDiskIOCmd = "iostat -d 1 1 2>/dev/null | grep -v '^$\\|Device' | head -5";
constexpr std::string_view kTopProcessesCmd =
    "ps aux --sort=-%cpu | awk 'NR>1 && NR<=6 {printf \"  %-20s %5s%% CPU\\n\", $11, $3}'";

constexpr std::string_view kRebootNotice = "  ⚠  Neustart empfohlen (Kernel-Update installiert)";

// The command's output when it succeeded with some, else the placeholder.
std::string outputOrPlaceholder(std::string_view commandLine) {
  const auto run = RunOutputShell(commandLine);
  // Both tests are needed: a shell pipeline normally reports the status of its last command, so a
  // failure further left may show only as empty output.
  if (!run.ok() || run.value.empty()) return std::string(kPlaceholder);
  return Printable(run.value);
}

// The command's output when it succeeded, even empty; the placeholder when it failed.
std::string outputIfSucceeded(std::string_view commandLine) {
  const auto run = RunOutputShell(commandLine);
  if (!run.ok()) return std::string(kPlaceholder);
  return Printable(run.value);
}

// A direct run's output when it succeeded.
std::optional<std::string> successfulOutput(std::string_view program, const std::vector<std::string>& args) {
  auto run = RunOutput(program, args);
  if (!run.ok()) return std::nullopt;
  return std::move(run.value);
}

std::string versionOrPlaceholder(const std::string& version) {
  return version.empty() ? std::string(kPlaceholder) : version;
}

}  // namespace

// Every value is gathered before the header is printed, so slow commands delay the whole view
// instead of interrupting it. A source that fails does not fail the command: it always returns no
// error.
Status showSystemStatus(const Args&) {
  const std::string osVersion = PrintableField(ReadFileFirstLine(paths::kOsVersion));
  const std::string appVersion = PrintableField(ReadFileFirstLine(paths::kAppVersion));
  const std::string host = PrintableField(KernelHostName());
  const std::string uptime = uptimeValue(ReadFile(paths::kProcUptime));
  const std::string load = loadValue(ReadFile(paths::kProcLoadavg));
  // The two free runs are independent, so either one may be absent while the other has text.
  const std::string memory = memoryValue(successfulOutput("free", {"-h"}), successfulOutput("free", {"-b"}));
  const std::string disk = outputOrPlaceholder(kDiskCmd);
  const std::string address = primaryAddress(FirstIPv4Address(kContainerInterfaces));
  const auto keepalived = UnitActiveState("keepalived");
  // Believed only on a clean exit, where `show ha` shows any state word.
  const bool keepalivedActive = keepalived.ok() && KeepalivedActive(keepalived.value);
  const std::string haMode = haModeValue(keepalivedActive, ReadRoleFile(), FileExists(paths::kRoleFile.path));
  // Only the presence of the file counts; its content is not read.
  const bool rebootRequired = FileExists(paths::kRebootRequired);

  Header("System Status");
  Row("Hostname", Bold_(host));
  Row("OS Version", "Korvane OS v" + versionOrPlaceholder(osVersion));
  Row("App Version", "Korvane v" + versionOrPlaceholder(appVersion));
  Row("IP-Adresse", address);
  Row("Uptime", uptime);
  Row("Load Average", load);
  Row("Arbeitsspeicher", memory);
  Row("Festplatte (/)", disk);
  Row("HA-Modus", haMode);
  if (rebootRequired) Print("\n" + Warning_(kRebootNotice) + "\n");
  Print("\n");
  return std::nullopt;
}

// Unlike the status view, this one substitutes no placeholder: an empty version leaves a bare "v",
// and the command results are used without checking their status.
Status showSystemVersion(const Args&) {
  const std::string osVersion = PrintableField(ReadFileFirstLine(paths::kOsVersion));
  const std::string appVersion = PrintableField(ReadFileFirstLine(paths::kAppVersion));
  const std::string kernel = Printable(RunOutputShell(kKernelCmd).value);
  const std::string engine = Printable(RunOutputShell(outside::kDockerServerVersionCmd).value);

  Header("Versionsinformationen");
  Row("Korvane OS", "v" + osVersion);
  Row("Korvane App", "v" + appVersion);
  Row("Linux Kernel", kernel);
  Row("Docker Engine", engine);
  Print("\n");
  return std::nullopt;
}

Status showPerformance(const Args&) {
  const std::string cpu = outputIfSucceeded(kCpuCmd);
  const std::string load = performanceLoadValue(ReadFile(paths::kProcLoadavg));
  const std::string memory = outputIfSucceeded(kMemoryMegabytesCmd);
  // This pipeline ends in head, which succeeds even on empty input, so emptiness has to be tested
  // here as well as the status.
  const std::string diskIO = outputOrPlaceholder(kDiskIOCmd);
  const std::string topProcesses = outputIfSucceeded(kTopProcessesCmd);

  Header("System Performance");
  Row("CPU Auslastung", cpu);
  Row("Load Average", load);
  Row("Arbeitsspeicher", memory);
  Row("Disk I/O", diskIO);
  Print("\n");
  Print(Label_("  Top Prozesse (CPU):") + "\n");
  // Printed without Row because the awk format already indents and aligns each process line.
  Print(topProcesses + "\n");
  Print("\n");
  return std::nullopt;
}

}  // namespace korvane::commands
