// set network <interface> <address|gateway|dns|dhcp|mtu> [wert]

#include "shell/commands/set_network.h"

#include <string>

#include "core/address.h"
#include "core/appliance_files.h"
#include "core/files.h"
#include "core/netif.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "shell/commands/common.h"
#include "shell/commands/network_confirm.h"
#include "shell/commands/set.h"

namespace korvane::commands {
namespace {

// The words after "set network": the interface, then the option's values.
struct OptionCall {
  // A reference into the caller's Args, so an OptionCall must not outlive them; the values are
  // copies.
  const std::string& iface;
  std::vector<std::string> values;

  // Needs at least one word, as args[0] is read unchecked. The words {"eth0", "1500"} give iface
  // "eth0" and values {"1500"}; the interface alone leaves values empty, which the options that
  // need a value test for.
  explicit OptionCall(const Args& args) : iface(args[0]), values(args.begin() + 1, args.end()) {}
};

// The interface's IPv4 networks as the kernel holds them now.
std::vector<IPPrefix> interfaceNetworks(std::string_view iface) {
  // Stays empty for an interface the kernel does not list; that is no error here.
  std::vector<IPPrefix> prefixes;
  for (const NetInterface& candidate : ListInterfaces()) {
    if (candidate.name != iface) continue;
    for (const std::string& text : candidate.addresses) {
      // An address text that does not parse is skipped, so one odd entry does not hide the others.
      if (const auto prefix = ParsePrefix(text)) prefixes.push_back(*prefix);
    }
  }
  return IPv4Networks(prefixes);
}

// Without on-link routing netplan reaches a gateway only inside one of the interface's subnets.
Status checkGatewayOnLink(std::string_view iface, const std::string& gateway) {
  // Read live, so an address counts for the gateway check only once the interface really carries
  // it.
  const std::vector<IPPrefix> networks = interfaceNetworks(iface);
  // ParseIP is dereferenced without a test: setGateway has already refused a gateway that does not
  // parse, and any other caller must do the same.
  if (GatewayInNetworks(*ParseIP(gateway), networks)) return std::nullopt;
  std::vector<std::string> texts;
  for (const IPPrefix& network : networks) texts.push_back(NetworkText(network));
  return MakeError("Gateway " + gateway + " liegt in keinem IPv4-Subnetz von " + std::string(iface) + " (" +
                   Join(texts, ", ") + ")");
}

// The file gives only the mode; where the content goes is decided by path, which the address and
// DHCP writers take from their caller.
Status writeAndApply(const paths::FixedFile& file, std::string_view path, const std::string& content) {
  // Captures by reference, so it has to run before writeAndApply returns. The write comes first
  // because netplan reads its configuration from disk.
  const auto apply = [&]() -> Status {
    if (auto err = WriteFile(path, content, file.mode)) return err;
    return runNetplanApply();
  };
  // From afar the change waits for its confirmation, or the system manager takes it back.
  if (ChangesNeedConfirmation()) return ApplyConfirmed({.path = std::string(path), .content = content}, apply);
  return apply();
}

}  // namespace

Status setAddress(const Args& args) {
  const OptionCall call(args);
  if (call.values.empty()) return WrongWords();
  const std::string& address = call.values[0];
  if (!ParsePrefix(address)) return MakeError("Ungültige IP-Adresse: " + address + " (Format: 192.168.1.10/24)");
  Print("  Setze IP " + Value_(PrintableField(call.iface)) + " auf " + Value_(address) + "\n");
  // A "no" returns the same empty Status as success, with nothing written.
  if (!Confirm("IP-Adresse jetzt ändern?")) return std::nullopt;
  // Targets the same file as setDHCP, while gateway and DNS have files of their own that this
  // change leaves alone.
  return applyNetplanAddress(paths::kWizardNetplan.path, call.iface, address);
}

Status setGateway(const Args& args) {
  const OptionCall call(args);
  if (call.values.empty()) return WrongWords();
  const std::string& gateway = call.values[0];
  if (!ParseIP(gateway)) return MakeError("Ungültige Gateway-Adresse: " + gateway);
  // Must follow the ParseIP test above, and comes before the question so that an unreachable
  // gateway is never offered for confirmation.
  if (auto err = checkGatewayOnLink(call.iface, gateway)) return err;
  Print("  Setze Gateway " + Value_(PrintableField(call.iface)) + " auf " + Value_(gateway) + "\n");
  if (!Confirm("Gateway jetzt ändern?")) return std::nullopt;
  return applyNetplanGateway(call.iface, gateway);
}

Status setDNS(const Args& args) {
  const OptionCall call(args);
  if (call.values.empty()) return WrongWords();
  const std::string& dns1 = call.values[0];
  // Empty stands for "no second server", here as well as in applyNetplanDNS.
  const std::string dns2 = call.values.size() > 1 ? call.values[1] : "";
  if (!ParseIP(dns1)) return MakeError("Ungültige DNS-1 Adresse: " + dns1);
  if (!dns2.empty() && !ParseIP(dns2)) return MakeError("Ungültige DNS-2 Adresse: " + dns2);
  // netplan would take a third, but the file holds two: none may be dropped unseen.
  if (call.values.size() > 2) return MakeError("Es sind höchstens zwei DNS-Server möglich");
  // The list is built by the same NetplanDnsList call that applyNetplanDNS uses, so the operator
  // confirms the servers that get written.
  Print("  Setze DNS für " + Value_(PrintableField(call.iface)) + ": " + Value_(NetplanDnsList(dns1, dns2)) + "\n");
  if (!Confirm("DNS jetzt ändern?")) return std::nullopt;
  return applyNetplanDNS(call.iface, dns1, dns2);
}

Status setDHCP(const Args& args) {
  const OptionCall call(args);
  // Words after the interface are ignored, since DHCP takes no value.
  Print("  Konfiguriere " + Value_(PrintableField(call.iface)) + " auf DHCP\n");
  if (!Confirm("Interface auf DHCP umstellen?")) return std::nullopt;
  return applyNetplanDHCP(paths::kWizardNetplan.path, call.iface);
}

// Live only: the kernel forgets it at the next reboot.
Status setMTU(const Args& args) {
  const OptionCall call(args);
  if (call.values.empty()) return WrongWords();
  // Not checked here: ip itself decides whether the value is acceptable, and its refusal comes
  // back through the error below.
  const std::string& mtu = call.values[0];
  Print("  Setze MTU auf " + Value_(PrintableField(mtu)) + " für " + Value_(PrintableField(call.iface)) + "\n");
  if (!Confirm("MTU jetzt ändern?")) return std::nullopt;
  const auto apply = [&]() -> Status {
    // "dev" keeps an interface named like a keyword of ip (help, up, mtu) a name.
    const auto run = RunCombined("ip", {"link", "set", "dev", call.iface, "mtu", mtu});
    if (run.error) return MakeError("ip link: " + run.value);
    PrintColouredLine(Ok_, "✓ MTU geändert (nicht persistent — netplan für Persistenz nutzen)");
    return std::nullopt;
  };
  // No file is written for an MTU, so the pending change is described by its kind and interface
  // instead of a path and content.
  if (ChangesNeedConfirmation()) return ApplyConfirmed({.kind = netchange::Kind::Mtu, .iface = call.iface}, apply);
  return apply();
}

Status applyNetplanAddress(std::string_view path, std::string_view iface, std::string_view address) {
  return writeAndApply(paths::kWizardNetplan, path, NetplanAddress(iface, address));
}

Status applyNetplanGateway(std::string_view iface, std::string_view gateway) {
  return writeAndApply(paths::kGatewayNetplan, paths::kGatewayNetplan.path, NetplanGateway(iface, gateway));
}

Status applyNetplanDNS(std::string_view iface, std::string_view dns1, std::string_view dns2) {
  return writeAndApply(paths::kDnsNetplan, paths::kDnsNetplan.path, NetplanDNS(iface, NetplanDnsList(dns1, dns2)));
}

Status applyNetplanDHCP(std::string_view path, std::string_view iface) {
  return writeAndApply(paths::kWizardNetplan, path, NetplanDHCP(iface));
}

Status runNetplanApply() {
  const auto run = RunCombined("netplan", {"apply"});
  // A failure here leaves the file written by writeAndApply in place, as apply itself undoes
  // nothing.
  if (run.error) return Wrap("netplan apply: ", CombinedRunError(run));
  PrintColouredLine(Ok_, "✓ Netzwerk-Konfiguration angewendet");
  return std::nullopt;
}

// The options test neither root rights nor the interface themselves, so this has to pass before
// one of them runs.
Status checkSetNetwork(const Args& args) {
  if (auto err = RequireRoot()) return err;
  const std::string& iface = args[0];
  if (!InterfaceExists(iface)) return MakeError("Interface '" + iface + "' nicht gefunden");
  // One change at a time may wait for its confirmation, whichever session made it.
  return RefuseWhilePending();
}

}  // namespace korvane::commands
