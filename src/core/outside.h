#pragma once
// The points where our programs reach the appliance's management application and the
// container engine. The application itself lies outside this code base.

#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"

namespace korvane::outside {

// ---- Management application -----------------------------------------------------

inline constexpr std::string_view kAppUnit = "korvane-app.service";

// Local HTTP API (plain HTTP on loopback only).
inline constexpr std::string_view kApiBaseUrl = "http://127.0.0.1:8080";
inline constexpr std::string_view kApiHAStatus = "/api/v1/ha/status";
inline constexpr std::string_view kApiSSL = "/api/v1/ssl";
inline constexpr std::string_view kApiAdminPassword = "/api/v1/users/admin/password";
inline constexpr std::string_view kApiSelfUpdate = "/api/v1/system/self-update";

inline std::string ApiUrl(std::string_view endpoint) { return std::string(kApiBaseUrl) + std::string(endpoint); }

// The management GUI, only ever printed.
inline constexpr int kGuiPort = 3000;

// ---- Containers -----------------------------------------------------------------

inline constexpr std::string_view kContainerPrefix = "korvane-";
inline constexpr std::string_view kDatabaseContainer = "korvane-postgres";
inline constexpr std::string_view kDatabaseName = "korvane";  // also the database user

inline std::string ContainerName(std::string_view component) {
  return std::string(kContainerPrefix) + std::string(component);
}

// ---- Container engine command lines ---------------------------------------------

inline constexpr std::string_view kDocker = "docker";

// Through bash -c: the engine's server version, empty when it is unreachable.
inline constexpr std::string_view kDockerServerVersionCmd = "docker version --format '{{.Server.Version}}' 2>/dev/null";

// Direct: one "name|status|health" line per container, running or not.
inline const std::vector<std::string> kDockerPsArgs{"ps", "-a", "--format", "{{.Names}}|{{.Status}}|{{.Health}}"};

// Direct, terminal attached: the last `lines` lines of one component's log. The count
// rides inside its option, so an operator's word there can never become an option itself.
inline std::vector<std::string> DockerLogsArgs(std::string_view lines, std::string_view component) {
  return {"logs", "--tail=" + std::string(lines), ContainerName(component)};
}

// Direct: every container as the engine's own table, for support.
inline const std::vector<std::string> kDockerPsTableArgs{"ps", "-a", "--no-trunc"};

// Direct: a plain SQL dump of the application's database on standard output.
inline const std::vector<std::string> kDockerDatabaseDumpArgs{
    "exec", std::string(kDatabaseContainer), "pg_dump", "-U", std::string(kDatabaseName), std::string(kDatabaseName)};

// Direct: stops and removes all of the application's containers.
inline const std::vector<std::string> kDockerComposeDownArgs{"compose", "-f", std::string(paths::kComposeFile), "down"};

// Direct: the names of all volumes, one a line.
inline const std::vector<std::string> kDockerVolumeListArgs{"volume", "ls", "-q"};

// The application's volumes are those whose name contains this.
inline constexpr std::string_view kVolumeMarker = "korvane";

// Direct: removes the named volumes.
inline std::vector<std::string> DockerVolumeRemoveArgs(const std::vector<std::string>& names) {
  std::vector<std::string> args{"volume", "rm"};
  args.insert(args.end(), names.begin(), names.end());
  return args;
}

}  // namespace korvane::outside
