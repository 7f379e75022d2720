// The parts of set hostname, ntp and password that end before touching the system:
// usage and validation, the password entry without a terminal, the request body.

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include "core/text.h"
#include "setup-wizard/wizard.h"
#include "support/checks.h"
#include "shell/commands/common.h"
#include "shell/commands/password_prompt.h"
#include "shell/commands/set.h"
#include "shell/commands/set_host.h"
#include "shell/router.h"

namespace korvane::commands {
namespace {

using korvane::testing::messageOf;
using korvane::testing::NoTerminal;

// The first output of every password entry that gets past the account check. The escape codes
// switch the name to cyan and back.
const std::string kUserLine = "  Ändere Passwort für Benutzer: \033[36madmin\033[0m\n";

TEST(SetHostname, NoWordIsAUsageError) {
  OutputCapture out;
  // Goes through the router with the whole line, so the command's lookup is tested along with its
  // usage text.
  EXPECT_EQ(messageOf(shell::dispatch("set hostname")), "usage: set hostname <name>");
  EXPECT_EQ(out.text(), "");
}

// Where a name breaks several rules, the message shows which check runs first: "-fw_1" is reported
// for its underscore, not for its leading hyphen.
TEST(SetHostname, NameCheck) {
  struct Case {
    std::string name;
    std::string want;
  };
  const std::string invalid = "Ungültiger Hostname: nur Buchstaben, Ziffern und Bindestriche erlaubt";
  const Case cases[] = {
      {"web-01", "<none>"},
      {"WEB01", "<none>"},
      {std::string(63, 'a'), "<none>"},
      {"a--b", "<none>"},
      {"", "Hostname darf nicht leer sein"},
      {std::string(64, 'a'), "Hostname darf maximal 63 Zeichen lang sein"},
      {std::string(68, 'a'), "Hostname darf maximal 63 Zeichen lang sein"},
      {"-", "Hostname darf nicht mit einem Bindestrich beginnen oder enden"},
      {"-fw", "Hostname darf nicht mit einem Bindestrich beginnen oder enden"},
      {"fw-", "Hostname darf nicht mit einem Bindestrich beginnen oder enden"},
      {"-fw_1", invalid},
      {"web_01", invalid},
      {"wëb", invalid},
      {"web.example", invalid},
      {"web 01", invalid},
      {"web\t01", invalid},
      {"web;reboot", invalid},
      {"$(id)", invalid},
      {std::string("we\0b", 4), invalid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(messageOf(checkHostname(c.name)), c.want);
  }
}

// The wizard's screen and set hostname share one rule: each accepts exactly what the
// other does, whatever the wording of their messages.
TEST(SetHostname, TheWizardAcceptsTheSameNames) {
  const std::string names[] = {"web-01", "7", "a--b", std::string(63, 'a'), std::string(64, 'a'), "-fw", "fw-",
                               "-", "web_01", "wëb", "a.b", "", "Proxy-WAF1"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // Compares only whether there is an error, as the two messages may differ. Changing one rule
    // without the other fails here for any listed name they now judge differently.
    EXPECT_EQ(checkHostname(name).has_value(), setup::checkHostname(name).has_value());
  }
}

TEST(SetNTP, WrongWordsAreAUsageError) {
  // The keyword must be exactly "server" and come first: another case, a longer word or swapped
  // order is refused, and so is a missing address.
  const Args cases[] = {{}, {"server"}, {"Server", "10.0.0.1"}, {"servers", "10.0.0.1"}, {"10.0.0.1", "server"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    OutputCapture out;
    // With no words the line is "set ntp " with a blank at its end, which must lead to the same
    // usage error.
    EXPECT_EQ(messageOf(shell::dispatch("set ntp " + Join(args, " "))), "usage: set ntp server <ip-oder-hostname>");
    EXPECT_EQ(out.text(), "");
  }
}

TEST(SetPassword, OnlyAdminAndBeforeAnyPrompt) {
  // The name is compared exactly, so "Admin" fails. An empty name is not the same as no name: {""}
  // is refused here, while {} means admin in the cases below.
  const Args cases[] = {{"root"}, {"Admin"}, {"admin2"}, {""}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    NoTerminal stdinNull;
    // Two matching, long enough passwords lie ready. A check that ran too late would therefore
    // show up as prompts in the output instead of being hidden by an input error.
    InputScript in("geheim123\ngeheim123\n");
    OutputCapture out;
    EXPECT_EQ(messageOf(SetPassword(args)), "Aktuell wird nur 'admin' unterstützt: set password admin");
    EXPECT_EQ(out.text(), "");
  }
}

// Every case ends before the request: nothing here talks to the network.
TEST(SetPassword, EntryChecksInTheirOrder) {
  struct Case {
    std::string name;
    Args args;
    std::string input;
    std::string wantOutput;
    std::string wantError;
  };
  const std::string first = "  Neues Passwort: ";
  // Padded to the same 18 columns as the first prompt, so both entries start in line.
  const std::string second = "  Bestätigung:    ";
  // The order is: empty after trimming, shorter than 8, confirmation differs, not UTF-8. Length
  // counts bytes, so "äöü" is 6 and too short, while "äöüß" is 8 and goes on to the confirmation.
  // The last case has 8 bytes and matches, so only the encoding is left to refuse it.
  const Case cases[] = {
      {"empty", {}, "\n", kUserLine + first, "Passwort darf nicht leer sein"},
      {"only blanks", {"admin"}, "   \t \n", kUserLine + first, "Passwort darf nicht leer sein"},
      {"end of input", {}, "", kUserLine + first, "Passwort darf nicht leer sein"},
      {"seven characters: no confirmation asked", {}, "abcdefg\nabcdefg\n", kUserLine + first,
       "Passwort muss mindestens 8 Zeichen lang sein"},
      {"blanks around do not count", {}, "  abcdefg  \n", kUserLine + first,
       "Passwort muss mindestens 8 Zeichen lang sein"},
      {"three umlauts are six bytes", {}, "äöü\n", kUserLine + first, "Passwort muss mindestens 8 Zeichen lang sein"},
      {"mismatch", {}, "abcdefgh\nabcdefgH\n", kUserLine + first + second, "Passwörter stimmen nicht überein"},
      {"four umlauts are eight bytes", {}, "äöüß\näöüs\n", kUserLine + first + second,
       "Passwörter stimmen nicht überein"},
      {"confirmation missing", {}, "abcdefgh\n", kUserLine + first + second, "Passwörter stimmen nicht überein"},
      {"not UTF-8", {}, "abcdefg\xe4\nabcdefg\xe4\n", kUserLine + first + second,
       "Passwort enthält ungültige Zeichen (kein UTF-8-Text)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NoTerminal stdinNull;
    InputScript in(c.input);
    OutputCapture out;
    EXPECT_EQ(messageOf(SetPassword(c.args)), c.wantError);
    EXPECT_EQ(out.text(), c.wantOutput);
  }
}

TEST(ReadPassword, WithoutTerminalReadsTheLineWithEchoAndNoExtraLineFeed) {
  struct Case {
    std::string input;
    std::string want;
  };
  // Blanks and the carriage return are cut at both ends but kept inside. Only the first line is
  // returned, and input that ends without a line feed still counts.
  const Case cases[] = {
      {"secret\n", "secret"},
      {"  se cret \r\n", "se cret"},
      {"last line without feed", "last line without feed"},
      {"", ""},
      {"first\nsecond\n", "first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    NoTerminal stdinNull;
    InputScript in(c.input);
    OutputCapture out;
    EXPECT_EQ(readPassword("  Prompt: "), c.want);
    // Only the prompt may appear: an added line feed would break the exact outputs expected from
    // SetPassword above.
    EXPECT_EQ(out.text(), "  Prompt: ");
  }
}

TEST(PasswordRequestBody, IsExactJsonThatRoundTrips) {
  struct Case {
    std::string password;
    std::string want;
  };
  // The expected texts are raw strings, so each backslash in them is really sent. Quote, backslash
  // and control bytes are escaped, umlauts and emoji go out as they are, and characters special
  // only to HTML are left alone. The zero byte needs the explicit length of 6 to get into the
  // password.
  const Case cases[] = {
      {"geheim123", R"({"new_password":"geheim123"})"},
      {R"(a"b\c)", R"({"new_password":"a\"b\\c"})"},
      {"Pässwört€😀", R"({"new_password":"Pässwört€😀"})"},
      {"tab\there\nnl", R"({"new_password":"tab\there\nnl"})"},
      {std::string("nul\0x\x1b", 6), R"({"new_password":"nul\u0000x\u001b"})"},
      {"</script>'&", R"({"new_password":"</script>'&"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    const auto body = passwordRequestBody(c.password);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, c.want);
    // Parsing the body back proves that the escapes mean the same password, not merely that they
    // look as expected.
    EXPECT_EQ(nlohmann::json::parse(*body).at("new_password").get<std::string>(), c.password);
  }
}

TEST(PasswordRequestBody, RefusesWhatJsonCannotCarry) {
  // Different ways to be invalid UTF-8: a cut-off sequence, bytes that never occur, an overlong
  // form of "/", and an encoded surrogate. The last has a valid zero byte before its stray 0x80,
  // so a check that stopped at the zero would miss it.
  const std::string cases[] = {"abc\xe4", "\xff\xfe", "\xc0\xaf", "\xed\xa0\x80", std::string("ok\0\x80", 4)};
  for (const auto& password : cases) {
    SCOPED_TRACE(::testing::PrintToString(password));
    EXPECT_FALSE(passwordRequestBody(password));
  }
}

}  // namespace
}  // namespace korvane::commands
