#pragma once
// korvane-setup's model: the current screen, what the screens share, and each screen's
// own state (screens.h). The event loop owns it; Update and View are its only readers
// and writers.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.h"
#include "setup-wizard/apply.h"
#include "setup-wizard/config.h"
#include "setup-wizard/netcheck.h"
#include "setup-wizard/screens.h"
#include "tui/command.h"
#include "tui/keys.h"
#include "tui/spinner.h"
#include "tui/textinput.h"

namespace korvane::setup {

// The screens, in the order the operator meets them.
enum class Step {
  stepWelcome,
  stepHostname,
  stepNetwork,
  stepNetTest,
  stepPassword,
  stepHA,
  stepConfirm,
  stepApplying,
  stepDone,
};
using enum Step;

// The connectivity test's result, as testConnectivity or applyAndTestNetwork gave it.
struct netTestResultMsg final : tui::AppMsg, Connectivity {
  explicit netTestResultMsg(Connectivity result) : Connectivity(std::move(result)) {}
};

// The apply engine's result: one log text per screen line, and the error that
// stopped it, if any.
struct applyResultMsg final : tui::AppMsg, ApplyResult {
  explicit applyResultMsg(ApplyResult result) : ApplyResult(std::move(result)) {}
};

class wizard : public tui::Model {
 public:
  Step step = stepWelcome;
  int width = 80;
  int height = 24;
  tui::Spinner spinner;  // turns on the test and applying screens
  std::string errMsg;    // the current screen's validation message; empty when there is none
  // Each screen's own state.
  HostnameScreen hostname;
  NetworkScreen network;
  NetTestScreen netTest;
  PasswordScreen password;
  HAScreen ha;
  ApplyScreen apply;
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
  // Sets errMsg from a check's verdict; true when the check refused.
  bool refused(const Status& verdict);
};

// The model at program start, offering the system's interfaces.
wizard newWizard();
// The same, offering the given interfaces (at least one).
wizard newWizard(std::vector<std::string> ifaces);

// The settings as collected so far.
Config buildConfig(const wizard& m);

// The hostname screen's check: none when what was typed may pass, otherwise the
// message to show.
Status checkHostname(std::string_view typed);

}  // namespace korvane::setup
