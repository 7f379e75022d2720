/*
 * Steps through a list of frames by answering its own delayed tick with the next one.
 */
#include "tui/spinner.h"

#include <atomic>

namespace korvane::tui {
namespace {

// Atomic, so spinners made on different threads get different ids too.
int NextSpinnerId() {
  static std::atomic<int> last{0};
  return ++last;
}

}  // namespace

Spinner::Spinner(std::vector<std::string> frames, std::chrono::milliseconds interval, Style style)
    : frames_(std::move(frames)), interval_(interval), style_(std::move(style)), id_(NextSpinnerId()) {
  // Update() divides by the number of frames and View() indexes them, so there must be one.
  if (frames_.empty()) frames_.push_back(" ");
}

Cmd Spinner::Tick() const {
  const SpinnerTickMsg tick{id_, tag_};
  return Cmd::After(interval_, [tick] { return Msg(tick); });
}

Cmd Spinner::Update(const SpinnerTickMsg& tick) {
  if (tick.id != id_ || tick.tag != tag_) return Cmd();
  frame_ = (frame_ + 1) % static_cast<int>(frames_.size());
  ++tag_;
  return Tick();
}

std::string Spinner::View() const { return style_.Render(frames_[static_cast<std::size_t>(frame_)]); }

}  // namespace korvane::tui
