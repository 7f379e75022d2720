#pragma once
// An activity indicator: frames shown in turn, one per interval, advanced only by its
// own tick messages. Every tick carries the spinner's id and a sequence tag, so a
// second tick chain (started while an old tick was still under way) dies out instead
// of doubling the speed.

#include <chrono>
#include <string>
#include <vector>

#include "tui/command.h"
#include "tui/style.h"

namespace korvane::tui {

class Spinner {
 public:
  Spinner(std::vector<std::string> frames, std::chrono::milliseconds interval, Style style);

  // The command that produces the first tick, one interval from now.
  Cmd Tick() const;
  // Advances one frame on this spinner's current tick and returns the next tick
  // command; any other tick is dropped and gives no command.
  Cmd Update(const SpinnerTickMsg& tick);
  // The current frame in the spinner's style.
  std::string View() const;

  int frame() const { return frame_; }
  int id() const { return id_; }
  const std::vector<std::string>& frames() const { return frames_; }
  std::chrono::milliseconds interval() const { return interval_; }

 private:
  std::vector<std::string> frames_;
  std::chrono::milliseconds interval_;
  Style style_;
  int id_;
  int tag_ = 0;
  int frame_ = 0;
};

}  // namespace korvane::tui
