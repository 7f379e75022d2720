/*
 * Checks how secrets are kept out of configuration text that is shown. MaskSecrets takes a path
 * and the file's text and returns the masked text together with the secrets it found; ScrubSecrets
 * then uses such a list to blank the same values in other text. NamesSecret judges a key by its
 * name, and SecretRuleFor tells from the path whether a file is masked or not shown at all.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/config_mask.h"

namespace korvane {
namespace {

struct Case {
  std::string_view name;
  std::string_view path;
  std::string_view in;
  std::string_view want;
};

// A masked value becomes eight asterisks whatever its length, so the length does not show. Lines,
// indentation and neighbouring keys stay in place.
TEST(ConfigMask, MasksTheValuesOfSecretKeys) {
  // Where a secret key has a block below it, each deeper line is masked whole, including names
  // such as "private:", until the indentation returns to the key's level. A flow mapping or DSN
  // that holds a password is masked as one value, but a URL loses only the part between the user's
  // colon and the "@". An empty value stays empty. In the last row the comment stands above the
  // key, so replacing values in a single pass from top to bottom would miss it.
  const Case cases[] = {
      {"keepalived auth_pass", "/etc/keepalived/keepalived.conf",
       "    authentication {\n        auth_type PASS\n        auth_pass s3cr et \n    }\n",
       "    authentication {\n        auth_type PASS\n        auth_pass ********\n    }\n"},
      {"netplan wifi password, quoted", "/etc/netplan/50-wifi.yaml",
       "      access-points:\n        \"Office\":\n          password: \"WlanPass1\"\n      dhcp4: true\n",
       "      access-points:\n        \"Office\":\n          password: ********\n      dhcp4: true\n"},
      {"netplan flow mapping", "/etc/netplan/50-wifi.yaml",
       "        Lab: {auth: {key-management: psk, password: FlowPass9}}\n", "        Lab: ********\n"},
      {"netplan block scalar", "/etc/netplan/50-wifi.yaml", "    password: |\n      BlockPass1\n      more\n    mode: ap\n",
       "    password: ********\n      ********\n      ********\n    mode: ap\n"},
      {"netplan nested keys", "/etc/netplan/60-wg.yaml",
       "      keys:\n        private: WgPrivateKey=\n        shared: WgShared=\n      port: 51820\n",
       "      keys:\n        ********\n        ********\n      port: 51820\n"},
      {"netplan list item", "/etc/netplan/60-x.yaml", "  - client-key-password: ItemPass3\n  - other: 1\n",
       "  - client-key-password: ********\n  - other: 1\n"},
      {"key-management names a method", "/etc/netplan/50-wifi.yaml", "          key-management: psk\n",
       "          key-management: psk\n"},
      {"env secrets", "/opt/korvane/.env", "TZ=Europe/Berlin\nPOSTGRES_PASSWORD=EnvPass1\nexport API_TOKEN='Tok en'\n",
       "TZ=Europe/Berlin\nPOSTGRES_PASSWORD=********\nexport API_TOKEN=********\n"},
      {"a commented-out secret", "/opt/korvane/.env", "# DB_PASSWORD=OldPass1\n", "# DB_PASSWORD=********\n"},
      {"a URL's password", "/opt/korvane/.env", "DATABASE_URL=postgres://korvane:UrlPass1@db:5432/korvane\n",
       "DATABASE_URL=postgres://korvane:********@db:5432/korvane\n"},
      {"a quoted value over lines", "/opt/korvane/.env", "JWT_SECRET=\"line one\nline two\"\nTZ=UTC\n",
       "JWT_SECRET=********\n********\nTZ=UTC\n"},
      {"a DSN inside a value", "/opt/korvane/.env", "DB_DSN=host=db user=k password=DsnPass1 port=5432\n",
       "DB_DSN=********\n"},
      {"nothing secret stays as it is", "/etc/korvane/ha.conf", "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.1\nHA_PEER_IPS=\n",
       "HA_ROLE=master\nHA_LOCAL_IP=10.0.0.1\nHA_PEER_IPS=\n"},
      {"an empty secret value", "/opt/korvane/.env", "SMTP_PASSWORD=\nTZ=UTC\n", "SMTP_PASSWORD=\nTZ=UTC\n"},
      {"the secret repeated elsewhere", "/etc/netplan/50-wifi.yaml", "    # wifi: Wlan1234x\n    password: Wlan1234x\n",
       "    # wifi: ********\n    password: ********\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MaskSecrets(c.path, c.in).text, c.want);
  }
}

// No text is returned for this file, but its content still comes back as a secret, so that the
// same hash can be removed from other output.
TEST(ConfigMask, TheHashFileIsNeverShown) {
  const std::string hash = "$2a$10$abcdefghijklmnopqrstuuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ012";
  const MaskedText masked = MaskSecrets("/etc/korvane/.initial-admin-password", hash);
  EXPECT_EQ(masked.text, "");
  // Stops here if the list is empty, since the scrubbing below depends on it.
  ASSERT_FALSE(masked.secrets.empty());
  EXPECT_EQ(ScrubSecrets("hash " + hash + " again", masked.secrets), "hash ******** again");
  EXPECT_EQ(SecretRuleFor("/etc/korvane/.initial-admin-password"), SecretRule::kNeverShown);
  EXPECT_EQ(SecretRuleFor("/etc/keepalived/keepalived.conf"), SecretRule::kMaskValues);
}

TEST(ConfigMask, NamesSecret) {
  // Quotes and letter case do not matter. A word such as "key" or "auth" is not enough by itself:
  // "key-management" and "auth_type" describe a method and stay readable, while "private-key" and
  // "auth_pass" are secrets.
  const std::pair<std::string_view, bool> cases[] = {
      {"auth_pass", true},   {"password", true},        {"\"password\"", true}, {"DB_PASSWORD", true},
      {"private-key", true}, {"JWT_SECRET", true},      {"API_TOKEN", true},    {"keys", true},
      {"auth_type", false},  {"key-management", false}, {"HA_ROLE", false},     {"addresses", false},
  };
  for (const auto& [key, secret] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(NamesSecret(key), secret);
  }
}

TEST(ConfigMask, ScrubsOnlySecretsLongEnoughToFind) {
  // A one-character secret is left alone, because replacing each "1" would also destroy the id.
  EXPECT_EQ(ScrubSecrets("id 1, pass 1", {"1"}), "id 1, pass 1");
  // The shorter secret comes first in the list and is a prefix of the longer one. Replacing it
  // first would turn "abcdef" into "********ef" and leave its end readable.
  EXPECT_EQ(ScrubSecrets("abcd abcdef abcd", {"abcd", "abcdef"}), "******** ******** ********");
  EXPECT_EQ(ScrubSecrets("nothing here", {}), "nothing here");
  // "true" is as long as "abcd", which is replaced above, so length is not the reason it stays: it
  // is an ordinary setting value that would be blanked all over a file.
  EXPECT_EQ(ScrubSecrets("dhcp4: true", {"true", "TRUE"}), "dhcp4: true");
  // A short secret still goes where its key stands.
  EXPECT_EQ(MaskSecrets("/etc/keepalived/keepalived.conf", "auth_pass 1\nvirtual_router_id 51\n").text,
            "auth_pass ********\nvirtual_router_id 51\n");
}

}  // namespace
}  // namespace korvane
