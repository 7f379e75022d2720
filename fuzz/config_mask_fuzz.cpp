// A secret planted in arbitrary configuration text, in each form the appliance's files
// hold one: the masked text never holds it, wherever else in the file it also appears.
// Input: the file kind and the form, the secret (letters and digits, one the masker hunts
// through other text), then the text before and after the planted line.

#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/config_mask.h"

namespace {

struct Form {
  std::string_view path;
  std::string_view before;  // the secret goes between
  std::string_view after;
};

constexpr Form kForms[] = {
    {"/etc/keepalived/keepalived.conf", "        auth_pass ", ""},
    {"/etc/keepalived/keepalived.conf", "auth_pass\t", " ! comment"},
    {"/etc/netplan/50-wifi.yaml", "          password: ", ""},
    {"/etc/netplan/50-wifi.yaml", "          password: \"", "\""},
    {"/etc/netplan/50-wifi.yaml", "  - client-key-password: '", "'"},
    {"/etc/netplan/50-wifi.yaml", "    Lab: {auth: {key-management: psk, password: ", "}}"},
    {"/etc/netplan/50-wifi.yaml", "      password: |\n        ", ""},
    {"/etc/netplan/60-wg.yaml", "      keys:\n        private: ", ""},
    {"/etc/netplan/60-wg.yaml", "      keys:\n        - ", ""},
    {"/opt/korvane/.env", "POSTGRES_PASSWORD=", ""},
    {"/opt/korvane/.env", "export API_TOKEN=\"", "\""},
    {"/opt/korvane/.env", "# OLD_SECRET=", ""},
    {"/opt/korvane/.env", "DATABASE_URL=postgres://korvane:", "@db:5432/korvane"},
    {"/opt/korvane/.env", "DB_DSN=host=db password=", " port=5432"},
    {"/etc/korvane/.initial-admin-password", "", ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Form& form = kForms[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kForms) - 1)];
  std::string secret;
  for (const char c : in.ConsumeRandomLengthString(40)) {
    if (std::isalnum(static_cast<unsigned char>(c))) secret += c;
  }
  while (!korvane::ScrubbedEverywhere(secret)) secret += "S7k";
  const std::string head = in.ConsumeRandomLengthString(2000);
  const std::string tail = in.ConsumeRemainingBytesAsString();
  // The secret stands on lines of its own; the text around it may repeat it anywhere.
  const std::string content =
      head + "\n" + std::string(form.before) + secret + std::string(form.after) + "\n" + tail;
  const korvane::MaskedText masked = korvane::MaskSecrets(form.path, content);
  if (masked.text.find(secret) != std::string::npos) std::abort();
  // What the masker took out scrubs the secret from any other text too (the bundle's parts).
  if (korvane::SecretRuleFor(form.path) == korvane::SecretRule::kMaskValues &&
      korvane::ScrubSecrets(head + secret + tail, masked.secrets).find(secret) != std::string::npos) {
    std::abort();
  }
  return 0;
}
