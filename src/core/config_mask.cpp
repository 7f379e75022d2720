#include "core/config_mask.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "core/paths.h"
#include "core/text.h"

namespace korvane {
namespace {

// A key that holds one of these words names a secret.
constexpr std::string_view kSecretWords[] = {"pass", "secret", "token", "key", "private", "psk", "credential", "salt"};
// Names that hold such a word and still name no secret.
constexpr std::string_view kNotSecret[] = {"key-management", "key_management"};

bool blank(char c) { return c == ' ' || c == '\t'; }
bool quote(char c) { return c == '"' || c == '\''; }

std::string unquoted(std::string_view value) {
  value = TrimSpaceView(value);
  if (value.size() >= 2 && quote(value.front()) && value.back() == value.front()) value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// A value and the forms it may take elsewhere: as written, without quotes, without a comment.
// `firstWord`: a value's first word too, where keepalived would end it.
void collect(std::string_view value, std::vector<std::string>& secrets, bool firstWord = false) {
  const std::string trimmed = TrimSpace(value);
  if (trimmed.empty()) return;
  secrets.push_back(trimmed);
  secrets.push_back(unquoted(trimmed));
  // A quoted value over several lines: its first and last lines carry one quote each.
  const std::size_t first = trimmed.find_first_not_of("\"'");
  const std::size_t last = trimmed.find_last_not_of("\"'");
  if (first != std::string::npos) secrets.push_back(trimmed.substr(first, last - first + 1));
  if (const std::size_t comment = trimmed.find(" #"); comment != std::string::npos) {
    secrets.push_back(unquoted(trimmed.substr(0, comment)));
  }
  // keepalived ends a value at a blank ("auth_pass secret ! note").
  if (const std::size_t blankAt = trimmed.find_first_of(" \t"); firstWord && blankAt != std::string::npos) {
    secrets.push_back(unquoted(trimmed.substr(0, blankAt)));
  }
}

// One line taken apart: indentation, the key and where its value starts.
struct LineParts {
  std::size_t indent = 0;
  std::size_t keyColumn = 0;
  std::string_view key;
  std::size_t valueStart = std::string_view::npos;  // npos: the key stands alone
};

LineParts split(std::string_view line) {
  LineParts p;
  std::size_t pos = 0;
  while (pos < line.size() && blank(line[pos])) ++pos;
  p.indent = pos;
  // Comments, list items and `export` hide nothing: a commented-out secret is one too.
  for (bool more = true; more;) {
    more = false;
    while (pos < line.size() && (line[pos] == '#' || line[pos] == '!' || line[pos] == ';' || line[pos] == '-')) {
      ++pos;
      more = true;
    }
    while (pos < line.size() && blank(line[pos])) ++pos;
    if (line.substr(pos).starts_with("export") && pos + 6 < line.size() && blank(line[pos + 6])) {
      pos += 7;
      more = true;
    }
    while (pos < line.size() && blank(line[pos])) ++pos;
  }
  p.keyColumn = pos;
  std::size_t end = pos;
  if (end < line.size() && quote(line[end])) {
    const std::size_t close = line.find(line[end], end + 1);
    end = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (end < line.size() && line[end] != '=' && line[end] != ':' && !blank(line[end])) ++end;
  }
  p.key = line.substr(pos, end - pos);
  std::size_t after = end;
  while (after < line.size() && blank(line[after])) ++after;
  if (after < line.size() && (line[after] == '=' || line[after] == ':')) {
    ++after;
    while (after < line.size() && blank(line[after])) ++after;
    p.valueStart = after;
  } else if (after > end && after < line.size()) {
    p.valueStart = after;  // `key value`, as keepalived writes it
  }
  return p;
}

// The values of secret keys inside a value, as a flow mapping or a DSN holds them
// ("{password: x}", "user=a password=x"); none when there is no such key.
std::optional<std::vector<std::string>> innerSecrets(std::string_view value) {
  std::optional<std::vector<std::string>> found;
  std::size_t i = 0;
  while (i < value.size()) {
    if (!(std::isalnum(static_cast<unsigned char>(value[i])) || value[i] == '_')) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < value.size() && (std::isalnum(static_cast<unsigned char>(value[end])) || value[end] == '_' ||
                                  value[end] == '-' || value[end] == '.')) {
      ++end;
    }
    const std::string_view word = value.substr(i, end - i);
    std::size_t sep = end;
    if (sep < value.size() && quote(value[sep])) ++sep;
    while (sep < value.size() && blank(value[sep])) ++sep;
    if (sep < value.size() && (value[sep] == ':' || value[sep] == '=') && NamesSecret(word)) {
      if (!found) found.emplace();
      std::size_t from = sep + 1;
      std::size_t to = from;
      while (to < value.size() && value[to] != ',' && value[to] != '}' && value[to] != ']' &&
             !(value[to] == ' ' && value[sep] == '=')) {
        ++to;
      }
      collect(value.substr(from, to - from), *found);
    }
    i = end;
  }
  return found;
}

// "scheme://user:password@host": the password masked.
std::string maskUrlPasswords(std::string line, std::vector<std::string>& secrets) {
  std::size_t from = 0;
  while ((from = line.find("://", from)) != std::string::npos) {
    const std::size_t start = from + 3;
    std::size_t end = start;
    while (end < line.size() && line[end] != '/' && line[end] != '@' && !blank(line[end]) && !quote(line[end])) ++end;
    if (end < line.size() && line[end] == '@') {
      const std::size_t colon = line.find(':', start);
      if (colon != std::string::npos && colon < end && colon + 1 < end) {
        collect(line.substr(colon + 1, end - colon - 1), secrets);
        line.replace(colon + 1, end - colon - 1, kSecretMask);
        end = colon + 1 + kSecretMask.size();
      }
    }
    from = end;
  }
  return line;
}

// A line that belongs to a secret value: all of it, its own value or bare item, and what
// a secret key or a URL inside it holds.
void collectLine(std::string_view line, std::vector<std::string>& secrets) {
  const LineParts parts = split(line);
  collect(line, secrets);
  if (parts.valueStart == std::string_view::npos) {
    collect(parts.key, secrets);
  } else {
    collect(line.substr(parts.valueStart), secrets, true);
    if (auto inner = innerSecrets(line.substr(parts.valueStart))) secrets.insert(secrets.end(), inner->begin(), inner->end());
  }
  (void)maskUrlPasswords(std::string(line), secrets);
}

// The line with everything from `at` on masked, its indentation kept for a whole line.
std::string maskedFrom(std::string_view line, std::size_t at) {
  return std::string(line.substr(0, at)) + std::string(kSecretMask);
}

// Where masking goes on past the line that held the secret key.
struct Continuation {
  bool active = false;
  std::size_t column = 0;  // lines indented deeper than this belong to the value
  char openQuote = 0;      // a quoted value not closed yet: lines up to its closing quote
};

std::string maskLine(std::string_view line, Continuation& cont, std::vector<std::string>& secrets) {
  const std::string_view body = TrimSpaceView(line);
  if (cont.openQuote != 0) {
    const bool closes = body.find(cont.openQuote) != std::string_view::npos;
    collectLine(line, secrets);
    if (closes) cont.openQuote = 0;
    return maskedFrom(line, std::min(line.find_first_not_of(" \t"), line.size()));
  }
  const LineParts parts = split(line);
  if (cont.active) {
    if (body.empty()) return std::string(line);
    if (parts.indent > cont.column) {
      // A nested key's value or a list item may be the secret itself.
      collectLine(line, secrets);
      return maskedFrom(line, parts.indent);
    }
    cont.active = false;
  }
  if (parts.valueStart == std::string_view::npos) return maskUrlPasswords(std::string(line), secrets);
  const std::string_view value = line.substr(parts.valueStart);
  const auto inner = innerSecrets(value);
  if (!NamesSecret(parts.key) && !inner) return maskUrlPasswords(std::string(line), secrets);
  // A secret key, or a value that holds one: the value goes, and the lines it continues on.
  if (inner) secrets.insert(secrets.end(), inner->begin(), inner->end());
  collect(value, secrets, true);
  cont.active = true;
  cont.column = parts.keyColumn;
  const std::string_view v = TrimSpaceView(value);
  if (!v.empty() && quote(v.front()) && v.find(v.front(), 1) == std::string_view::npos) cont.openQuote = v.front();
  if (TrimSpaceView(value).empty()) return std::string(line);
  return maskedFrom(line, parts.valueStart);
}

}  // namespace

SecretRule SecretRuleFor(std::string_view path) {
  if (path == paths::kInitialAdminPassword.path) return SecretRule::kNeverShown;
  return SecretRule::kMaskValues;
}

bool NamesSecret(std::string_view key) {
  const std::string name = ToLowerASCII(unquoted(key));
  for (const auto exempt : kNotSecret) {
    if (name == exempt) return false;
  }
  return std::any_of(std::begin(kSecretWords), std::end(kSecretWords),
                     [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

MaskedText MaskSecrets(std::string_view path, std::string_view content) {
  MaskedText out;
  if (SecretRuleFor(path) == SecretRule::kNeverShown) {
    if (!content.empty()) out.secrets.emplace_back(content);
    collect(content, out.secrets);
    return out;
  }
  Continuation cont;
  std::string masked;
  masked.reserve(content.size());
  const std::vector<std::string> lines = Split(content, '\n');
  for (std::size_t i = 0; i < lines.size(); ++i) {
    masked += maskLine(lines[i], cont, out.secrets);
    if (i + 1 < lines.size()) masked += '\n';
  }
  out.text = ScrubSecrets(masked, out.secrets);
  return out;
}

bool ScrubbedEverywhere(std::string_view secret) {
  // A switch after a secret-sounding key ("USE_TLS_KEY=true") is no secret to hunt elsewhere.
  constexpr std::string_view kSwitchWords[] = {"true", "false", "none", "null", "auto"};
  const std::string word = ToLowerASCII(secret);
  return secret.size() >= kMinScrubbedBytes && secret != kSecretMask &&
         std::find(std::begin(kSwitchWords), std::end(kSwitchWords), word) == std::end(kSwitchWords);
}

std::string ScrubSecrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string> longest;
  for (const auto& s : secrets) {
    if (ScrubbedEverywhere(s)) longest.push_back(s);
  }
  // The longest first, so a secret that holds a shorter one goes whole.
  std::sort(longest.begin(), longest.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  longest.erase(std::unique(longest.begin(), longest.end()), longest.end());
  std::string out(text);
  for (const auto& secret : longest) {
    if (out.find(secret) != std::string::npos) out = ReplaceAll(out, secret, kSecretMask);
  }
  return out;
}

}  // namespace korvane
