#pragma once
// Plain HTTP requests to the management application's local API, made in-process
// (no child program, so no request body ever shows up on a command line).

#include <chrono>
#include <string>
#include <string_view>

#include "core/error.h"

namespace korvane::commands {

struct HttpResponse {
  long status = 0;  // the HTTP status code
  std::string body;
};

// Requests never follow redirects, never use a proxy and speak plain HTTP only.
// A transport failure (no connection, time limit, oversized answer) is the error
// "<METHOD> <url>: <reason>"; any status the server sends is a response, not an error.
Result<HttpResponse> HttpGet(std::string_view url, std::chrono::milliseconds timeout);

// POST with the header "Content-Type: application/json" and `json` as the body.
Result<HttpResponse> HttpPostJSON(std::string_view url, std::string_view json, std::chrono::milliseconds timeout);

}  // namespace korvane::commands
