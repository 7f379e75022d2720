#pragma once
// Messages and commands of the model/update/view loop. A message is any copyable
// value; `Update` tells them apart by type. A command is work the loop runs for the
// model: a message delivered at once, work on its own thread, a timer, a batch of
// commands started together, or the end of the loop. Each command that produces a
// message produces exactly one.

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace korvane::tui {

using Msg = std::any;

// The largest width or height laid out: more cells than any screen has, few enough that
// a bogus size (65535×65535) cannot make a frame exhaust memory.
inline constexpr int kMaxWindowSize = 1000;

// Terminal size in cells; sent at start and after every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

class Cmd {
 public:
  enum class Kind { None, Message, Work, Timer, Batch, Quit };
  using Producer = std::function<Msg()>;

  Cmd() = default;  // no command

  // `msg` reaches Update on the loop's next turn.
  static Cmd Send(Msg msg);
  // `work` runs on a thread of its own; its result is the one message.
  static Cmd Work(Producer work);
  // After `delay`, `make` runs on the loop and its result is the message.
  static Cmd After(std::chrono::milliseconds delay, Producer make);
  // Every command starts at once; empty commands are left out, and no command
  // remains when all were empty.
  static Cmd Batch(std::vector<Cmd> commands);
  // Ends the loop.
  static Cmd Quit();

  Kind kind() const { return impl_ ? impl_->kind : Kind::None; }
  explicit operator bool() const { return impl_ != nullptr; }
  bool IsQuit() const { return kind() == Kind::Quit; }
  std::chrono::milliseconds delay() const;
  const std::vector<Cmd>& commands() const;  // of a batch; empty otherwise

  // The message of a Message, Work or Timer command, produced here and now (the
  // loop calls it at the right time and place; tests call it directly).
  Msg Produce() const;

 private:
  struct Impl {
    Kind kind = Kind::None;
    Producer producer;
    std::chrono::milliseconds delay{0};
    std::vector<Cmd> commands;
  };
  explicit Cmd(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

  std::shared_ptr<const Impl> impl_;
};

// The model the loop drives: one thread calls these, one message at a time.
class Model {
 public:
  virtual ~Model() = default;
  virtual Cmd Init() = 0;
  virtual Cmd Update(const Msg& msg) = 0;
  virtual std::string View() const = 0;
};

}  // namespace korvane::tui
