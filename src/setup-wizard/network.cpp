// The network screen: interface, DHCP or static addressing, and the static fields,
// checked before the connectivity test starts in the background.

#include "core/text.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

constexpr std::string_view kNetLabels[] = {"IP-Adresse (CIDR)", "Gateway", "DNS 1", "DNS 2 (optional)"};

}  // namespace

Status checkNetwork(const std::array<tui::TextInput, kNetFields>& inputs) {
  if (!validateCIDR(inputOf(inputs, NetField::Address).Value())) {
    return MakeError("Ungültige IP-Adresse. Format: 192.168.1.10/24");
  }
  if (!validateIP(inputOf(inputs, NetField::Gateway).Value())) return MakeError("Ungültige Gateway-Adresse.");
  if (!validateIP(inputOf(inputs, NetField::DNS1).Value())) return MakeError("Ungültige DNS-1 Adresse.");
  const std::string dns2 = inputOf(inputs, NetField::DNS2).Value();
  if (!dns2.empty() && !validateIP(dns2)) return MakeError("Ungültige DNS-2 Adresse (oder leer lassen).");
  return std::nullopt;
}

std::string wizard::viewNetwork() const {
  std::string list;
  for (std::size_t i = 0; i < ifaces.size(); ++i) {
    if (i > 0) list += "\n";
    if (static_cast<int>(i) == ifaceIdx) {
      list += selectedStyle.Render("  › " + PrintableField(ifaces[i]));
    } else {
      list += dimStyle.Render("    " + PrintableField(ifaces[i]));
    }
  }
  const std::string modeLine = renderRadio("DHCP (automatisch)", dhcp) + "  " + dimStyle.Render("│") + "  " +
                               renderRadio("Statisch", !dhcp);
  const std::string fields = dhcp ? "" : renderFieldBlock(kNetLabels, netInputs);
  const std::vector<std::string> rows = {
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
      renderHints({"Tab: nächstes Feld", "↑↓: Interface", "Enter: Weiter", "Esc: Zurück"}),
  };
  return frameScreen(rows, tui::kLeft, width);
}

tui::Cmd wizard::updateNetwork(const tui::KeyMsg& key) {
  const std::string& k = key.name;
  if (k == "d" || k == "D") {
    errMsg.clear();
    dhcp = !dhcp;
    for (tui::TextInput& input : netInputs) input.Blur();
    if (!dhcp) {
      netFocus = NetField::Address;
      inputOf(netInputs, netFocus).Focus();
    }
    return tui::TextInput::Blink();
  }
  if (k == "esc" || k == "left") {
    errMsg.clear();
    step = stepHostname;
    hostnameInput.Focus();
    return tui::TextInput::Blink();
  }
  if (k == "enter") {
    if (!dhcp && refused(checkNetwork(netInputs))) return {};
    errMsg.clear();
    step = stepNetTest;
    netTestRunning = true;
    Config cfg = buildConfig(*this);
    return tui::Cmd::Batch({spinner.Tick(), tui::Cmd::Work([run = runNetTest, cfg = std::move(cfg)] {
                              return tui::MakeMsg(netTestResultMsg(run(cfg)));
                            })});
  }
  if (dhcp) {
    if (k == "up" && ifaceIdx > 0) --ifaceIdx;
    if (k == "down" && ifaceIdx + 1 < static_cast<int>(ifaces.size())) ++ifaceIdx;
    return {};
  }
  if (k == "up" || k == "down") return {};
  if (k == "tab" || k == "shift+tab") {
    netFocus = cycled(netFocus, k == "tab" ? 1 : -1, kNetFields);
    focusOnly(netInputs, static_cast<std::size_t>(netFocus));
    return tui::TextInput::Blink();
  }
  return inputOf(netInputs, netFocus).Update(key);
}

}  // namespace korvane::setup
