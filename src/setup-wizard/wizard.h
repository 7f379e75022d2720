#pragma once
// korvane-setup's model: every setting the operator enters, the current screen, and
// what the background work reported. The event loop owns it; Update and View are its
// only readers and writers.

#include <functional>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "setup-wizard/apply.h"
#include "setup-wizard/config.h"
#include "setup-wizard/netcheck.h"
#include "tui/command.h"
#include "tui/keys.h"
#include "tui/spinner.h"
#include "tui/textinput.h"

namespace korvane::setup {

inline constexpr int stepWelcome = 0;
inline constexpr int stepHostname = 1;
inline constexpr int stepNetwork = 2;
inline constexpr int stepNetTest = 3;
inline constexpr int stepPassword = 4;
inline constexpr int stepHA = 5;
inline constexpr int stepConfirm = 6;
inline constexpr int stepApplying = 7;
inline constexpr int stepDone = 8;

// haFocus when no HA field has the focus and the mode keys choose the mode.
inline constexpr int haModeFocus = 3;

// The connectivity test's result.
struct netTestResultMsg {
  netTestResultMsg(bool gateway = false, bool internet = false, std::string notApplied = {})
      : gwOK(gateway), inetOK(internet), applyErr(std::move(notApplied)) {}

  bool gwOK;
  bool inetOK;
  std::string applyErr;  // why the settings could not be put into effect; empty when they were
};

// The apply engine's result: one log text per screen line, and the error that
// stopped it, if any.
struct applyResultMsg {
  std::vector<std::string> log;
  Status err;
};

class wizard : public tui::Model {
 public:
  int step = stepWelcome;
  int width = 80;
  int height = 24;
  tui::TextInput hostnameInput;
  std::vector<std::string> ifaces;
  int ifaceIdx = 0;
  bool dhcp = true;
  std::vector<tui::TextInput> netInputs;  // address/prefix, gateway, DNS 1, DNS 2
  int netFocus = 0;
  std::vector<tui::TextInput> passInputs;  // password, repetition
  int passFocus = 0;
  bool netTestRunning = false;
  bool netTestGwOK = false;
  bool netTestInetOK = false;
  std::string netTestApplyErr;
  int haMode = 0;
  std::vector<tui::TextInput> haInputs;  // virtual IP/prefix, peer IP, VRRP password
  int haFocus = 0;  // 0 to 2 the field, haModeFocus the mode choice (no field)
  tui::Spinner spinner;
  std::vector<std::string> applyLog;
  std::string applyErr;
  std::string errMsg;
  // The background work of the test and applying screens, each run on its own copy of
  // the Config; tests put stand-ins here so that nothing touches the system.
  std::function<Connectivity(const Config&)> runNetTest = applyAndTestNetwork;
  std::function<ApplyResult(const Config&)> runApply = applyConfig;

  wizard();

  tui::Cmd Init() override;
  tui::Cmd Update(const tui::Msg& msg) override;
  std::string View() const override;

  // Key handling of each step; each returns at most one command.
  tui::Cmd updateWelcome(const tui::KeyMsg& key);
  tui::Cmd updateHostname(const tui::KeyMsg& key);
  tui::Cmd updateNetwork(const tui::KeyMsg& key);
  tui::Cmd updateNetTest(const tui::KeyMsg& key);
  tui::Cmd updatePassword(const tui::KeyMsg& key);
  tui::Cmd updateHA(const tui::KeyMsg& key);
  tui::Cmd updateConfirm(const tui::KeyMsg& key);

  // The screens.
  std::string viewWelcome() const;
  std::string viewHostname() const;
  std::string viewNetwork() const;
  std::string viewNetTest() const;
  std::string viewPassword() const;
  std::string viewHA() const;
  std::string viewConfirm() const;
  std::string viewApplying() const;
  std::string viewDone() const;

  // The error line of errMsg, or "" when there is none.
  std::string renderErr() const;
  // The screen in the middle of the terminal.
  std::string center(std::string_view screen) const;

 private:
  tui::Cmd updateKey(const tui::KeyMsg& key);
  // Puts the HA focus on `position`: that field focused, the others blurred.
  void focusHA(int position);
};

// The model at program start, offering the system's interfaces.
wizard newWizard();
// The same, offering the given interfaces (at least one).
wizard newWizard(std::vector<std::string> ifaces);

// The settings as collected so far.
Config buildConfig(const wizard& m);

// A line feed, then per input its label and ":" (labelStyle), a line feed, two blanks
// and the input; the entries joined by empty lines.
std::string renderFieldBlock(std::span<const std::string_view> labels, const std::vector<tui::TextInput>& inputs);

// The hostname screen's verdict on what was typed: "" when it is a valid name,
// otherwise the message to show.
std::string hostnameError(std::string_view typed);

}  // namespace korvane::setup
