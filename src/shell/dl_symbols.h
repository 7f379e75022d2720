#pragma once
// Binding the functions of a library that is opened on first use (dlopen), so that the
// shell's start pays nothing for what only a few commands need.

#include <dlfcn.h>

namespace korvane {

// Points `function` at the library's symbol `name`; false when the library lacks it.
template <class F>
bool BindSymbol(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(::dlsym(library, name));
  return function != nullptr;
}

}  // namespace korvane
