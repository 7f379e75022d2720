// The network screen: interface, DHCP or static addressing, and the static fields,
// checked before the connectivity test starts in the background.

#include "core/text.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/styles.h"
#include "setup-wizard/wizard.h"

namespace korvane::setup {
namespace {

constexpr std::string_view kNetLabels[] = {"IP-Adresse (CIDR)", "Gateway", "DNS 1", "DNS 2 (optional)"};

// The first failing check of the static fields, or "" when all pass.
std::string networkError(const std::vector<tui::TextInput>& inputs) {
  if (!validateCIDR(inputs[0].Value())) return "Ungültige IP-Adresse. Format: 192.168.1.10/24";
  if (!validateIP(inputs[1].Value())) return "Ungültige Gateway-Adresse.";
  if (!validateIP(inputs[2].Value())) return "Ungültige DNS-1 Adresse.";
  if (!inputs[3].Value().empty() && !validateIP(inputs[3].Value())) {
    return "Ungültige DNS-2 Adresse (oder leer lassen).";
  }
  return "";
}

}  // namespace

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
      netFocus = 0;
      netInputs[0].Focus();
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
    if (!dhcp) {
      errMsg = networkError(netInputs);
      if (!errMsg.empty()) return {};
    }
    errMsg.clear();
    step = stepNetTest;
    netTestRunning = true;
    Config cfg = buildConfig(*this);
    return tui::Cmd::Batch({spinner.Tick(), tui::Cmd::Work([run = runNetTest, cfg = std::move(cfg)]() -> tui::Msg {
                              const Connectivity result = run(cfg);
                              return netTestResultMsg{result.gwOK, result.inetOK, result.applyError};
                            })});
  }
  if (dhcp) {
    if (k == "up" && ifaceIdx > 0) --ifaceIdx;
    if (k == "down" && ifaceIdx + 1 < static_cast<int>(ifaces.size())) ++ifaceIdx;
    return {};
  }
  if (k == "up" || k == "down") return {};
  if (k == "tab" || k == "shift+tab") {
    netFocus = (netFocus + (k == "tab" ? 1 : 3)) % 4;
    for (std::size_t i = 0; i < netInputs.size(); ++i) {
      if (static_cast<int>(i) == netFocus) {
        netInputs[i].Focus();
      } else {
        netInputs[i].Blur();
      }
    }
    return tui::TextInput::Blink();
  }
  return netInputs[static_cast<std::size_t>(netFocus)].Update(key);
}

}  // namespace korvane::setup
