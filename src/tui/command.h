#pragma once
// Messages and commands of the model/update/view loop. A message is one of the loop's
// own kinds or a program's own type derived from AppMsg; `Update` tells them apart by
// type. A command is work the loop runs for the
// model: a message delivered at once, work on its own thread, a timer, a batch of
// commands started together, or the end of the loop. Each command that produces a
// message produces exactly one.

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "tui/keys.h"

namespace korvane::tui {

// The largest width or height laid out: more cells than any screen has, few enough that
// a bogus size (65535×65535) cannot make a frame exhaust memory.
inline constexpr int kMaxWindowSize = 1000;

// Terminal size in cells; sent at start and after every resize.
struct WindowSizeMsg {
  int width = 0;
  int height = 0;
};

// A spinner's timer; `id` and `tag` tell its chains apart (tui/spinner.h).
struct SpinnerTickMsg {
  int id = 0;
  int tag = 0;
};

// The message of the command that starts the text cursor's blinking.
struct CursorBlinkMsg {};

// The base of a program's own messages (the results of its background work): the loop
// carries them without knowing them, and the model asks for the types it sent.
class AppMsg {
 public:
  virtual ~AppMsg() = default;
};

// Every message the loop delivers; std::monostate is no message at all.
using Msg = std::variant<std::monostate, KeyMsg, WindowSizeMsg, SpinnerTickMsg, CursorBlinkMsg,
                         std::shared_ptr<const AppMsg>>;

// A program's own message, ready for the loop.
template <std::derived_from<AppMsg> T>
Msg MakeMsg(T message) {
  return std::shared_ptr<const AppMsg>(std::make_shared<const T>(std::move(message)));
}

// The program's own message of type T, or nullptr when `msg` is anything else.
template <std::derived_from<AppMsg> T>
const T* AppMsgAs(const Msg& msg) {
  const auto* app = std::get_if<std::shared_ptr<const AppMsg>>(&msg);
  return app != nullptr ? dynamic_cast<const T*>(app->get()) : nullptr;
}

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
