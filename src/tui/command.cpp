/*
 * Builds commands as shared, read-only descriptions that do no work until Produce is called; a Cmd
 * without an Impl stands for no command, and copies of a Cmd share one Impl.
 */
#include "tui/command.h"

namespace korvane::tui {

Cmd Cmd::Send(Msg msg) {
  auto impl = std::make_shared<Impl>();
  impl->kind = Kind::Message;
  // The lambda returns a copy, so Produce can be called again and give the same message.
  impl->producer = [msg = std::move(msg)] { return msg; };
  return Cmd(std::move(impl));
}

Cmd Cmd::Work(Producer work) {
  if (!work) return Cmd();
  auto impl = std::make_shared<Impl>();
  impl->kind = Kind::Work;
  impl->producer = std::move(work);
  return Cmd(std::move(impl));
}

Cmd Cmd::After(std::chrono::milliseconds delay, Producer make) {
  if (!make) return Cmd();
  auto impl = std::make_shared<Impl>();
  impl->kind = Kind::Timer;
  impl->producer = std::move(make);
  impl->delay = delay;
  return Cmd(std::move(impl));
}

Cmd Cmd::Batch(std::vector<Cmd> commands) {
  std::erase_if(commands, [](const Cmd& c) { return !c; });
  if (commands.empty()) return Cmd();
  auto impl = std::make_shared<Impl>();
  impl->kind = Kind::Batch;
  impl->commands = std::move(commands);
  return Cmd(std::move(impl));
}

Cmd Cmd::Quit() {
  auto impl = std::make_shared<Impl>();
  impl->kind = Kind::Quit;
  return Cmd(std::move(impl));
}

std::chrono::milliseconds Cmd::delay() const { return impl_ ? impl_->delay : std::chrono::milliseconds(0); }

const std::vector<Cmd>& Cmd::commands() const {
  // The reference returned for an empty Cmd needs an object that outlives the call.
  static const std::vector<Cmd> kNone;
  return impl_ ? impl_->commands : kNone;
}

Msg Cmd::Produce() const {
  // Batch and Quit have no producer, and calling an empty std::function would throw.
  if (!impl_ || !impl_->producer) return Msg();
  return impl_->producer();
}

}  // namespace korvane::tui
