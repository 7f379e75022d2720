// libcurl, loaded the first time a command makes an HTTP request. Linked directly, it
// and the thirty libraries it pulls in would cost every start of the shell more than
// the rest of the start-up together, for the few commands that talk to the local API.
// These definitions stand in for libcurl's own and forward to it.

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "shell/dl_symbols.h"

using korvane::BindSymbol;

namespace {

struct Curl {
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_easy_strerror) easyStrerror = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
};

Curl load() {
  Curl c;
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return c;
  const bool complete = BindSymbol(library, "curl_global_init", c.globalInit) &&
                        BindSymbol(library, "curl_easy_init", c.easyInit) &&
                        BindSymbol(library, "curl_easy_cleanup", c.easyCleanup) &&
                        BindSymbol(library, "curl_easy_perform", c.easyPerform) &&
                        BindSymbol(library, "curl_easy_setopt", c.easySetopt) &&
                        BindSymbol(library, "curl_easy_getinfo", c.easyGetinfo) &&
                        BindSymbol(library, "curl_easy_strerror", c.easyStrerror) &&
                        BindSymbol(library, "curl_slist_append", c.slistAppend) &&
                        BindSymbol(library, "curl_slist_free_all", c.slistFreeAll);
  return complete ? c : Curl{};
}

// Empty when libcurl cannot be loaded: then no handle is ever made.
const Curl& curl() {
  static const Curl loaded = load();
  return loaded;
}

}  // namespace

// libcurl's prototypes put an enum before the "...": its type is int-sized, so va_start
// is sound, but clang warns about enums there in general.
static_assert(sizeof(CURLoption) == sizeof(int) && sizeof(CURLINFO) == sizeof(int));
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
  return curl().globalInit != nullptr ? curl().globalInit(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) { return curl().easyInit != nullptr ? curl().easyInit() : nullptr; }

void curl_easy_cleanup(CURL* handle) {
  if (handle != nullptr) curl().easyCleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) { return curl().easyPerform(handle); }

// The option's number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = curl().easySetopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = curl().easySetopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    result = curl().easySetopt(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = curl().easySetopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = curl().easySetopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every piece of information is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  va_list args;
  va_start(args, info);
  void* target = va_arg(args, void*);
  va_end(args);
  return curl().easyGetinfo(handle, info, target);
}

const char* curl_easy_strerror(CURLcode code) {
  return curl().easyStrerror != nullptr ? curl().easyStrerror(code) : "libcurl nicht verfügbar";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().slistAppend != nullptr ? curl().slistAppend(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (list != nullptr) curl().slistFreeAll(list);
}

}  // extern "C"
