#pragma once
// Plain HTTP requests to the management application's local API, made in-process
// (no child program, so no request body ever shows up on a command line).

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/port_owner.h"

namespace korvane::commands {

struct HttpResponse {
  long status = 0;  // the HTTP status code
  std::string body;
};

// Requests never follow redirects, never use a proxy and speak plain HTTP only.
// A transport failure (no connection, time limit, oversized answer) is the error
// "<METHOD> <url>: <reason>"; any status the server sends is a response, not an error.
Result<HttpResponse> HttpGet(std::string_view url, std::chrono::milliseconds timeout);

// Judges the connection once it is made and before anything is sent on it: the far end,
// then our own end. An error aborts the request and becomes its reason.
using ConnectionCheck = std::function<Status(const TcpEndpoint& peer, const TcpEndpoint& local)>;

// POST with the header "Content-Type: application/json" and `json` as the body; with a
// check, the body goes out only after the check passed.
Result<HttpResponse> HttpPostJSON(std::string_view url, std::string_view json, std::chrono::milliseconds timeout,
                                  const ConnectionCheck& check = {});

}  // namespace korvane::commands
