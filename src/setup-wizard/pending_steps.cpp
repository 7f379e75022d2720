// The screens after the hostname step are not built yet: their keys change nothing
// and they show an empty screen, so the frame can already hand over to them.

#include "setup-wizard/wizard.h"

namespace korvane::setup {

tui::Cmd wizard::updateNetwork(const tui::KeyMsg&) { return {}; }
tui::Cmd wizard::updateNetTest(const tui::KeyMsg&) { return {}; }
tui::Cmd wizard::updatePassword(const tui::KeyMsg&) { return {}; }
tui::Cmd wizard::updateHA(const tui::KeyMsg&) { return {}; }
tui::Cmd wizard::updateConfirm(const tui::KeyMsg&) { return {}; }

std::string wizard::viewNetwork() const { return ""; }
std::string wizard::viewNetTest() const { return ""; }
std::string wizard::viewPassword() const { return ""; }
std::string wizard::viewHA() const { return ""; }
std::string wizard::viewConfirm() const { return ""; }
std::string wizard::viewApplying() const { return ""; }
std::string wizard::viewDone() const { return ""; }

}  // namespace korvane::setup
