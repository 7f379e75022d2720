// The network screen: interface, DHCP or static addressing, and the static fields,
// checked before the connectivity test starts in the background.

#include "core/address.h"
#include "core/text.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

// In the order of the inputs, since renderFieldBlock gets both lists side by side; a reordered
// field needs its label moved too.
constexpr std::string_view kNetLabels[] = {"IP-Adresse (CIDR)", "Gateway", "DNS 1", "DNS 2 (optional)"};

}  // namespace

// Runs only in static mode and stops at the first fault. The order matters: the subnet test
// dereferences the parsed address and gateway, so both must have passed their format checks before
// it.
Status NetworkScreen::check() const {
  if (!validateCIDR(inputOf(inputs, NetField::Address).Value())) {
    return MakeError("Ungültige IP-Adresse. Format: 192.168.1.10/24");
  }
  if (!validateIP(inputOf(inputs, NetField::Gateway).Value())) return MakeError("Ungültige Gateway-Adresse.");
  // Without on-link routing netplan reaches a gateway only inside the address's subnet.
  const auto address = ParsePrefix(TrimSpaceView(inputOf(inputs, NetField::Address).Value()));
  // Neither parse can come back empty here, because validateCIDR and validateIP ran the same parse
  // on the same trimmed text.
  const auto gateway = ParseIP(TrimSpaceView(inputOf(inputs, NetField::Gateway).Value()));
  const std::vector<IPPrefix> networks = IPv4Networks({*address});
  if (!GatewayInNetworks(*gateway, networks)) {
    return MakeError("Gateway liegt nicht im Subnetz " + NetworkText(networks.front()) + " der IP-Adresse.");
  }
  if (!validateIP(inputOf(inputs, NetField::DNS1).Value())) return MakeError("Ungültige DNS-1 Adresse.");
  const std::string dns2 = inputOf(inputs, NetField::DNS2).Value();
  if (!dns2.empty() && !validateIP(dns2)) return MakeError("Ungültige DNS-2 Adresse (oder leer lassen).");
  return std::nullopt;
}

std::optional<IPAddress> NetworkScreen::ownAddress() const {
  if (dhcp) return std::nullopt;
  const auto prefix = ParsePrefix(TrimSpaceView(inputOf(inputs, NetField::Address).Value()));
  if (!prefix) return std::nullopt;
  return prefix->address;
}

// In DHCP mode no field gets the focus, and the old focus value stays unused because update
// returns before reading it.
tui::Cmd NetworkScreen::focusFirst() {
  for (tui::TextInput& input : inputs) input.Blur();
  if (!dhcp) {
    focus = NetField::Address;
    inputOf(inputs, focus).Focus();
  }
  return tui::TextInput::Blink();
}

// The arrow keys choose the interface in DHCP mode only, and stop at both ends of the list: with
// three interfaces, down at index 2 changes nothing.
tui::Cmd NetworkScreen::update(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (dhcp) {
    if (k == "up" && ifaceIdx > 0) --ifaceIdx;
    if (k == "down" && ifaceIdx + 1 < static_cast<int>(ifaces.size())) ++ifaceIdx;
    return {};
  }
  if (k == "up" || k == "down") return {};
  if (k == "tab" || k == "shift+tab") {
    focus = cycled(focus, k == "tab" ? 1 : -1, kNetFields);
    focusOnly(inputs, static_cast<std::size_t>(focus));
    return tui::TextInput::Blink();
  }
  return inputOf(inputs, focus).Update(key);
}

std::string wizard::viewNetwork() const {
  // Both prefixes are four columns wide, so the names stay aligned when the selection moves.
  const ListRows list{static_cast<int>(network.ifaces.size()), network.ifaceIdx, [this](int i) {
                        const std::string& name = network.ifaces.at(static_cast<std::size_t>(i));
                        return i == network.ifaceIdx ? selectedStyle.Render("  › " + PrintableField(name))
                                                     : dimStyle.Render("    " + PrintableField(name));
                      }};
  const std::string modeLine = renderRadio("DHCP (automatisch)", network.dhcp) + "  " + dimStyle.Render("│") + "  " +
                               renderRadio("Statisch", !network.dhcp);
  const std::string fields = network.dhcp ? "" : renderFieldBlock(kNetLabels, network.inputs);
  const std::vector<Row> rows = {
      renderHeader(2, 5, width),
      "",
      titleStyle.Render("Netzwerk-Konfiguration"),
      "",
      labelStyle.Render("Interface:"),
      list,
      "",
      labelStyle.Render("Modus:"),
      modeLine,
      dimStyle.Render("  D: DHCP/Statisch wechseln"),
      fields,
      renderErr(),
      hintsRow({"Tab: nächstes Feld", "↑↓: Interface", "Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width, height);
}

tui::Cmd wizard::updateNetwork(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  // Switching the mode keeps the typed values, as focusFirst only moves the focus.
  if (k == "d" || k == "D") {
    errMsg.clear();
    network.dhcp = !network.dhcp;
    return network.focusFirst();
  }
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepHostname;
    return hostname.enter();
  }
  if (k == "enter") {
    // DHCP mode skips the check, since the static fields may be empty there.
    if (!network.dhcp && refused(network.check())) return {};
    errMsg.clear();
    step = stepNetTest;
    netTest.running = true;
    // The work gets its own copies of the settings and of runNetTest, so it never reads the wizard
    // while keys go on changing it. The outcome comes back as a netTestResultMsg.
    Config cfg = buildConfig(*this);
    return tui::Cmd::Batch({spinner.Tick(), tui::Cmd::Work([run = runNetTest, cfg = std::move(cfg)] {
                              return tui::MakeMsg(netTestResultMsg(run(cfg)));
                            })});
  }
  return network.update(key);
}

}  // namespace korvane::setup
