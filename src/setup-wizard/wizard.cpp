/*
 * Runs the setup wizard as a state machine around the shared field step. Update takes one message
 * at a time: keys go through updateKey to the handler of the current step, while window sizes,
 * spinner ticks and the results of background work are handled in Update itself. View picks the
 * screen by the same step and centers it. newWizard must fill the input lists before any of this,
 * because buildConfig and the apply result look fields up in them. The helpers at the end draw
 * fields, move the focus and carry the validation message.
 */
#include "setup-wizard/wizard.h"

#include <algorithm>

#include "core/text.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/styles.h"
#include "tui/style.h"

namespace korvane::setup {
namespace {

tui::TextInput newInput(std::string_view placeholder, int charLimit, bool masked, bool focused) {
  tui::TextInput input;
  input.placeholder = std::string(placeholder);
  input.charLimit = charLimit;
  input.width = 40;
  if (masked) {
    input.echoMode = tui::EchoMode::Masked;
    input.echoCharacter = U'•';
  }
  if (focused) input.Focus();
  return input;
}

}  // namespace

wizard::wizard() : spinner(newSpinner()) {}

wizard newWizard() { return newWizard(listInterfaces()); }

// Within each screen only the first input starts focused, so typing goes to one field.
wizard newWizard(std::vector<std::string> ifaces) {
  wizard m;
  m.hostname.input = newInput("z.B. proxy-waf1", 63, false, true);
  m.network.ifaces = std::move(ifaces);
  // Keeps the list from being empty, so that there is an interface for iface() to name when
  // buildConfig asks.
  if (m.network.ifaces.empty()) m.network.ifaces.push_back("eth0");
  // The order must agree with NetField, since inputOf looks the fields up by its enumerators:
  // address, gateway, first and second DNS server. The password and HA lists below depend on
  // PassField and HAFocus in the same way.
  m.network.inputs = {newInput("192.168.1.10/24", 0, false, true), newInput("192.168.1.1", 0, false, false),
                      newInput("1.1.1.1", 0, false, false), newInput("8.8.8.8", 0, false, false)};
  m.password.inputs = {newInput("Mindestens 8 Zeichen", 0, true, true),
                       newInput("Passwort wiederholen", 0, true, false)};
  m.ha.inputs = {newInput("203.0.113.100/24", 0, false, true), newInput("203.0.113.102", 0, false, false),
                 newInput("Knoten-1", 0, true, false)};
  return m;
}

// Copies what was typed without checking it, and regardless of mode: the address fields are filled
// even when DHCP is on, so a reader of the Config has to look at DHCP and HAMode first.
Config buildConfig(const wizard& m) {
  Config cfg;
  cfg.Hostname = TrimSpace(m.hostname.input.Value());
  cfg.Interface = m.network.iface();
  cfg.DHCP = m.network.dhcp;
  cfg.IPAddress = TrimSpace(inputOf(m.network.inputs, NetField::Address).Value());
  cfg.Gateway = TrimSpace(inputOf(m.network.inputs, NetField::Gateway).Value());
  cfg.DNS1 = TrimSpace(inputOf(m.network.inputs, NetField::DNS1).Value());
  cfg.DNS2 = TrimSpace(inputOf(m.network.inputs, NetField::DNS2).Value());
  // Unlike the other typed fields, the two passwords are not trimmed: a blank at either end is
  // part of the secret, so " geheim " stays eight characters long.
  cfg.AdminPassword = inputOf(m.password.inputs, PassField::Password).Value();
  cfg.HAMode = m.ha.mode;
  cfg.VIP = TrimSpace(inputOf(m.ha.inputs, HAFocus::VIP).Value());
  cfg.PeerIP = TrimSpace(inputOf(m.ha.inputs, HAFocus::PeerIP).Value());
  cfg.HAPassword = inputOf(m.ha.inputs, HAFocus::VRRPPassword).Value();
  return cfg;
}

tui::Cmd wizard::Init() { return tui::TextInput::Blink(); }

tui::Cmd wizard::Update(const tui::Msg& msg) {
  // The size is stored only; the views read it on the next draw. A width of -5 becomes 0.
  if (const auto* size = std::get_if<tui::WindowSizeMsg>(&msg)) {
    // A bogus size must not make the screen we lay out huge.
    width = std::clamp(size->width, 0, tui::kMaxWindowSize);
    height = std::clamp(size->height, 0, tui::kMaxWindowSize);
    return {};
  }
  if (const auto* key = std::get_if<tui::KeyMsg>(&msg)) return updateKey(*key);
  if (const auto* result = tui::AppMsgAs<netTestResultMsg>(msg)) {
    netTest.running = false;
    // The message is both an AppMsg and a Connectivity; the cast keeps just the Connectivity part.
    // It is stored whatever the current step is.
    netTest.result = static_cast<const Connectivity&>(*result);
    return {};
  }
  if (const auto* tick = std::get_if<tui::SpinnerTickMsg>(&msg)) {
    // Outside the waiting screens the tick is dropped, which ends its chain.
    if (step == stepNetTest || step == stepApplying) return spinner.Update(*tick);
    return {};
  }
  // The wipe comes before the error is looked at, so it happens after a failed run as well. Both
  // outcomes end on stepDone, and only apply.err tells them apart.
  if (const auto* result = tui::AppMsgAs<applyResultMsg>(msg)) {
    // The passwords have been applied; from here on nothing needs them.
    for (tui::TextInput& secret : password.inputs) secret.Wipe();
    inputOf(ha.inputs, HAFocus::VRRPPassword).Wipe();
    apply.log = result->log;
    apply.address = result->address;
    if (result->err) {
      // An error without text must still read as a failure on the done screen.
      apply.err = result->err->message.empty() ? "Unbekannter Fehler" : result->err->message;
    }
    step = stepDone;
    return {};
  }
  return {};
}

tui::Cmd wizard::updateKey(const tui::KeyMsg& key) {
  // Tested before the step, so it quits from every screen, even from stepApplying, where other
  // keys do nothing.
  if (key.name == "ctrl+c") return tui::Cmd::Quit();
  switch (step) {
    case stepWelcome: return updateWelcome(key);
    case stepHostname: return updateHostname(key);
    case stepNetwork: return updateNetwork(key);
    case stepNetTest: return updateNetTest(key);
    case stepPassword: return updatePassword(key);
    case stepHA: return updateHA(key);
    case stepConfirm: return updateConfirm(key);
    case stepDone: return tui::Cmd::Quit();
    case stepApplying: return {};  // waits for the engine
    default: return {};
  }
}

std::string wizard::View() const {
  std::string screen;
  switch (step) {
    case stepWelcome: screen = viewWelcome(); break;
    case stepHostname: screen = viewHostname(); break;
    case stepNetwork: screen = viewNetwork(); break;
    case stepNetTest: screen = viewNetTest(); break;
    case stepPassword: screen = viewPassword(); break;
    case stepHA: screen = viewHA(); break;
    case stepConfirm: screen = viewConfirm(); break;
    case stepApplying: screen = viewApplying(); break;
    case stepDone: screen = viewDone(); break;
    default: screen = "..."; break;
  }
  return center(screen);
}

// Stops at the shorter of the two lists, so an input without a label is not drawn. Two fields give
// a line break, label and input, a blank line, then the second label and input.
std::string renderFieldBlock(std::span<const std::string_view> labels, std::span<const tui::TextInput> inputs) {
  std::string block = "\n";
  for (std::size_t i = 0; i < inputs.size() && i < labels.size(); ++i) {
    if (i > 0) block += "\n\n";
    block += labelStyle.Render(std::string(labels[i]) + ":") + "\n  " + inputs[i].View();
  }
  return block;
}

// Blurs all the others, so at most one input has the focus; an index past the end leaves none
// focused.
void focusOnly(std::span<tui::TextInput> inputs, std::size_t index) {
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i == index) {
      inputs[i].Focus();
    } else {
      inputs[i].Blur();
    }
  }
}

// A passing check leaves errMsg untouched, so an older message stays until the caller clears it.
bool wizard::refused(const Status& verdict) {
  if (!verdict) return false;
  errMsg = verdict->message;
  return true;
}

// Brings its own leading line break, so a view can append it unconditionally and gains a line only
// when there is a message.
std::string wizard::renderErr() const {
  if (errMsg.empty()) return "";
  return "\n" + errorStyle.Render("  ✗ " + errMsg);
}

// Until the first window size message arrives, this uses the default of 80 by 24.
std::string wizard::center(std::string_view screen) const {
  return tui::Place(width, height, tui::kCenter, tui::kCenter, screen);
}

}  // namespace korvane::setup
