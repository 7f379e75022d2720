// The wizard driven by decoded keys, window sizes and the background messages the
// bytes ask for: no crash, the model stays in range, and every screen it shows is a
// rectangle at least as large as the terminal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/text.h"
#include "setup-wizard/wizard.h"
#include "tui/ansi.h"
#include "tui/keys.h"

namespace {

using korvane::setup::wizard;

void CheckModel(const wizard& m) {
  if (m.step < korvane::setup::stepWelcome || m.step > korvane::setup::stepDone) std::abort();
  const std::string host = m.hostname.input.Value();
  if (korvane::CodePointCount(host) > 63 || !korvane::IsValidUTF8(host)) std::abort();
  for (unsigned char c : host) {
    if (c < 0x20 || c == 0x7f) std::abort();
  }
}

void CheckView(const wizard& m) {
  const std::vector<std::string> lines = korvane::Split(m.View(), '\n');
  if (static_cast<int>(lines.size()) < m.height) std::abort();
  const int width = korvane::tui::DisplayWidth(lines.front());
  if (width < m.width) std::abort();
  for (const auto& line : lines) {
    if (korvane::tui::DisplayWidth(line) != width) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  wizard m = korvane::setup::newWizard({"eth0", "ens18"});
  // Background work is never run here; should that change, it must not touch the system.
  m.runNetTest = [](const korvane::setup::Config&) { return korvane::setup::Connectivity{}; };
  m.runApply = [](const korvane::setup::Config&) { return korvane::setup::ApplyResult{}; };
  korvane::tui::KeyDecoder decoder;
  int views = 0;
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t op = data[i++];
    korvane::tui::Cmd cmd;
    if (op == 0xF0 && i + 1 < size) {  // a resize
      m.Update(korvane::tui::WindowSizeMsg{data[i] % 160, data[i + 1] % 70});
      i += 2;
    } else if (op == 0xF5) {  // the screen as it stands (drawing is the costly part, so on request)
      if (++views > 2) return 0;
      CheckView(m);
    } else if (op == 0xF1) {
      cmd = m.Update(m.spinner.Tick().Produce());
    } else if (op == 0xF2 && i < size) {
      cmd = m.Update(korvane::tui::MakeMsg(korvane::setup::netTestResultMsg({(data[i] & 1) != 0, (data[i] & 2) != 0})));
      ++i;
    } else if (op == 0xF3 && i < size) {
      korvane::setup::ApplyResult result{{"Schritt", "  ✓ erledigt"}, std::nullopt};
      if (data[i] & 1) result.err = korvane::MakeError(data[i] & 2 ? "" : "kaputt");
      cmd = m.Update(korvane::tui::MakeMsg(korvane::setup::applyResultMsg(std::move(result))));
      ++i;
    } else if (op == 0xF4 && i < size) {
      m.step = static_cast<korvane::setup::Step>(data[i] % 9);  // jump, as the later screens will
      ++i;
    } else {
      const std::size_t n = std::min<std::size_t>(size - i + 1, 1 + op % 8);
      const std::string_view bytes(reinterpret_cast<const char*>(data) + i - 1, n);
      i += n - 1;
      for (const auto& key : decoder.Feed(bytes)) {
        cmd = m.Update(key);
        CheckModel(m);
        if (cmd.IsQuit()) return 0;
      }
      if (op & 0x80) {
        for (const auto& key : decoder.Flush()) {
          cmd = m.Update(key);
          if (cmd.IsQuit()) return 0;
        }
      }
    }
    if (cmd.IsQuit()) return 0;
    CheckModel(m);
  }
  return 0;
}
