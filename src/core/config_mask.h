#pragma once
// The one rule for secrets in the appliance's configuration: which files hold them, which
// keys name them, and how they are masked. Every view, diff and bundle goes through here.

#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What a masked value reads.
inline constexpr std::string_view kSecretMask = "********";

// How a file is treated: shown with its secret values masked, or never shown at all.
enum class SecretRule {
  kMaskValues,  // keys that name a secret (password, key, token, ...) lose their values
  kNeverShown,  // the whole file is a secret (the administrator's bcrypt hash)
};

// The rule for a file of the running system or an archive member, by its absolute path.
SecretRule SecretRuleFor(std::string_view path);

// Whether a key's name says its value is a secret: auth_pass, password, DB_PASSWORD,
// private-key, API_TOKEN, ... ("key-management" names a method, not a key).
bool NamesSecret(std::string_view key);

struct MaskedText {
  std::string text;                  // every secret value replaced by kSecretMask
  std::vector<std::string> secrets;  // the values taken out, for scrubbing other text
};

// The file's content with its secrets masked, line by line: the value after a secret key
// (`key value`, `key=value`, `key: value`), the lines a value continues on (deeper
// indentation, an open quote), a flow mapping that holds a secret key, and the password
// of a URL ("scheme://user:password@host"). Then every further occurrence of a secret of
// kMinScrubbedBytes or more is masked too. A kNeverShown file gives no text and its whole
// content as the one secret.
MaskedText MaskSecrets(std::string_view path, std::string_view content);

// Shorter secrets are masked only where their key stands: masking every "1" of a file
// would hide the rest of it.
inline constexpr std::size_t kMinScrubbedBytes = 4;

// Whether ScrubSecrets hunts a value through other text: kMinScrubbedBytes or more, and
// no switch word such as "true" or "none".
bool ScrubbedEverywhere(std::string_view secret);

// Every occurrence of each secret ScrubbedEverywhere takes in `text` masked.
std::string ScrubSecrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace korvane
