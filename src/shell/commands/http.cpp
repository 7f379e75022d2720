#include "shell/commands/http.h"

#include <curl/curl.h>

#include <memory>

namespace korvane::commands {
namespace {

// Larger answers than this are no answer of the management API: refuse to buffer them.
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlHeaders = std::unique_ptr<curl_slist, CurlDeleter>;

struct BodySink {
  std::string body;
  bool tooLarge = false;
};

struct CheckedConnection {
  const ConnectionCheck* check = nullptr;
  Status refusal;
};

// Called by curl once connected, before the request is written.
int judgeConnection(void* data, char* peerAddress, char* localAddress, int peerPort, int localPort) {
  auto* connection = static_cast<CheckedConnection*>(data);
  connection->refusal = (*connection->check)({peerAddress, peerPort}, {localAddress, localPort});
  return connection->refusal ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

size_t appendBody(char* data, size_t size, size_t count, void* userdata) {
  auto* sink = static_cast<BodySink*>(userdata);
  const size_t bytes = size * count;
  if (sink->body.size() + bytes > kMaxBodyBytes) {
    sink->tooLarge = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, bytes);
  return bytes;
}

// curl_global_init is not thread-safe; do it once, before the first handle.
bool curlReady() {
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

struct Request {
  std::string_view method;  // "GET" or "POST"
  std::string_view url;
  std::string_view contentType;  // empty: no body
  std::string_view body;
  std::chrono::milliseconds timeout;
  const ConnectionCheck* check = nullptr;
};

Error requestError(const Request& request, std::string_view reason) {
  return MakeError(std::string(request.method) + " " + std::string(request.url) + ": " + std::string(reason));
}

Result<HttpResponse> perform(const Request& request) {
  if (!curlReady()) return {{}, requestError(request, "libcurl konnte nicht initialisiert werden")};
  CurlHandle curl(curl_easy_init());
  if (!curl) return {{}, requestError(request, "libcurl konnte nicht initialisiert werden")};

  const std::string url(request.url);
  BodySink sink;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // An http_proxy in the environment must never see a request meant for loopback.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  // No SIGALRM-based resolver timeouts: the shell's own signal handling stays untouched.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CheckedConnection connection{request.check, std::nullopt};
  if (request.check != nullptr && *request.check) {
    // A libcurl without the hook sends nothing rather than sending unchecked.
    if (curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, judgeConnection) != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_PREREQDATA, &connection) != CURLE_OK) {
      return {{}, requestError(request, "libcurl kann die Verbindung nicht prüfen (zu alt)")};
    }
  }

  CurlHeaders headers;
  if (request.method == "POST") {
    const std::string contentType = "Content-Type: " + std::string(request.contentType);
    headers.reset(curl_slist_append(nullptr, contentType.c_str()));
    // No "Expect: 100-continue" round trip for larger bodies.
    if (!headers || curl_slist_append(headers.get(), "Expect:") == nullptr) {
      return {{}, requestError(request, "kein Speicher")};
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // A null pointer would make curl read the body from stdin instead.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.empty() ? "" : request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  const CURLcode code = curl_easy_perform(c);
  if (connection.refusal) return {{}, requestError(request, connection.refusal->message)};
  if (sink.tooLarge) return {{}, requestError(request, "Antwort größer als 16 MiB")};
  if (code != CURLE_OK) return {{}, requestError(request, curl_easy_strerror(code))};

  HttpResponse response;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  response.body = std::move(sink.body);
  return {std::move(response), std::nullopt};
}

}  // namespace

Result<HttpResponse> HttpGet(std::string_view url, std::chrono::milliseconds timeout) {
  return perform({"GET", url, "", "", timeout});
}

Result<HttpResponse> HttpPostJSON(std::string_view url, std::string_view json, std::chrono::milliseconds timeout,
                                  const ConnectionCheck& check) {
  return perform({"POST", url, "application/json", json, timeout, &check});
}

}  // namespace korvane::commands
