// The library and the program allocate nothing on the heap once the program
// body runs: charcodes_alloc_probe counts every allocation between the start
// and the end of the body, and the test walks it through every function.
#include <sys/wait.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "hardening.hpp"
#include "screen_harness.hpp"

namespace {

using namespace hardening;
using screentest::Session;

struct Locale {
  const char* name;
  const char* setting;
  bool utf8;
};

void PrintTo(const Locale& l, std::ostream* os) { *os << l.setting; }

class NoAllocation : public ::testing::TestWithParam<Locale> {
 protected:
  void SetUp() override {
    screentest::Options o;
    o.utf8 = GetParam().utf8;
    o.env = {std::string("LC_ALL=") + GetParam().setting, "CHARCODES_ALLOC_REPORT=" + report_.path()};
    s_ = Session::start({ALLOC_PROBE_PATH}, o);
  }

  // Types the keys and waits for the screen to show the text.
  void step(const std::string& keys, const std::string& shows) {
    s_->type(keys);
    ASSERT_TRUE(s_->wait_for_text(shows, wait_ms))
        << "after " << printable(keys) << " expected " << printable(shows) << " on:\n"
        << s_->screen_text();
  }
  void step_until(const std::string& keys, const std::function<bool(const Session&)>& pred,
                  const char* what) {
    s_->type(keys);
    ASSERT_TRUE(s_->wait_until(pred, wait_ms))
        << "after " << printable(keys) << " expected " << what << " on:\n" << s_->screen_text();
  }
  static bool shows(const Session& s, const char* text) {
    return s.screen_text().find(text) != std::string::npos;
  }
  static bool fresh_menu(const Session& s) {
    return shows(s, menu_title) && shows(s, " Votre choix :") && !shows(s, key_codes_prompt) &&
           !shows(s, code_entry_prompt) && !shows(s, table_end);
  }

  TempFile report_{"alloc"};
  std::unique_ptr<Session> s_;
};

TEST_P(NoAllocation, ThroughEveryFunction) {
  ASSERT_TRUE(s_->wait_for_text(menu_prompt, wait_ms)) << s_->screen_text();

  // The menu: highlight moved both ways, entries chosen by number.
  step("+", " Votre choix : 1");
  step("-", " Votre choix : 4");
  step("-", " Votre choix : 3");
  step("2", " Votre choix : 2");
  step("91", " Votre choix : 1");

  // Key codes: letters, Enter, an arrow, Escape and both answers.
  step("\r", key_codes_prompt);
  step("ab", "saisi : b vaut : 98");
  step("\r", "saisi :   vaut : 13");
  step("\x1b[A", "vaut : 72");
  if (GetParam().utf8) step("\xc3\xa9", "saisi : \xe9 vaut : 233");
  step("\xff", "vaut : 255");
  step("\x1b", leaving_question);
  step_until("n", [](const Session& s) { return shows(s, key_codes_prompt) && !shows(s, leaving_question); },
             "the key code screen afresh");
  step("\x1b", leaving_question);
  step_until("o", fresh_menu, "the menu");

  // Character of a code: a code, a refusal and its band, Backspace, zero
  // as 000, the question repeated with Q, and leaving.
  step("2\r", code_entry_prompt);
  step("65\r", "correspond \xe0 : A");
  step("256\r", range_error);
  step("\r12\x7f\r", "Le symbole du code ascii : 1  correspond");
  step("000\r", leaving_question);
  step_until("Q", [](const Session& s) {
    return shows(s, code_entry_prompt) && shows(s, leaving_question) && !shows(s, "Le symbole");
  }, "the question on a fresh screen");
  step_until("o", fresh_menu, "the menu");

  // The table, a wrong key at its end, then Enter.
  step("3\r", table_end);
  s_->type("x");
  step_until("\r", fresh_menu, "the menu");

  // Quit.
  s_->type("4\r");
  int status = s_->wait_exit(10000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_status(status);
  screentest::expect_mode_restored(*s_);

  std::string report = report_.contents();
  auto at = report.rfind("allocations ");
  ASSERT_NE(at, std::string::npos) << "no count in the report:\n" << report;
  EXPECT_EQ(report.substr(at), "allocations 0 frees 0\n")
      << "heap used after start; first calls with their backtraces:\n" << report;
}

// The probe itself: one malloc and one free of its own are seen, with a
// backtrace that names the probe's main.
TEST(AllocationProbe, CountsAndTracesItsOwnAllocation) {
  TempFile report("alloc");
  screentest::Options o;
  o.env = {"LC_ALL=C", "CHARCODES_ALLOC_REPORT=" + report.path(), "CHARCODES_ALLOC_SELFTEST=1"};
  auto s = Session::start({ALLOC_PROBE_PATH}, o);
  int status = s->wait_exit(10000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << describe_status(status);
  std::string text = report.contents();
  auto at = text.rfind("allocations ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(text.substr(at), "allocations 1 frees 1\n") << text;
  EXPECT_NE(text.find("--- malloc 16\n"), std::string::npos) << text;
  EXPECT_NE(text.find("(main+"), std::string::npos) << text;
}

const Locale locales[] = {
    {"SingleByte", "C", false},
    {"Utf8", "C.UTF-8", true},
};

INSTANTIATE_TEST_SUITE_P(Locales, NoAllocation, ::testing::ValuesIn(locales),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
