// Shared pieces of the hardening tests: the program's texts, temporary
// files, and the checks on how a run of charcodes ended (with what all the
// screen tests share, from test_support.hpp).
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "test_support.hpp"

namespace hardening {

using screentest::printable;
using screentest::wait_ms;

// What the program shows, as ISO-8859-1 bytes.
inline constexpr const char* menu_prompt = " Votre choix : ";
inline constexpr const char* menu_title = " *** --------- CODE ASCII --------- ***";
inline constexpr const char* key_codes_prompt =
    "Saisissez le caract\xe8re pour conna\xeetre son code ascii";
inline constexpr const char* code_entry_prompt =
    "Saisissez le code ascii pour conna\xeetre son caract\xe8re";
inline constexpr const char* table_end = "254 \xfe 255 \xff";
inline constexpr const char* leaving_question = "Voulez vous vraiment quitter cette fonction ?";
inline constexpr const char* range_error = "Le nombre doit \xeatre compris entre 0 et 255";
inline constexpr const char* input_ended_report = "charcodes : fin de l'entr\xe9" "e clavier\n";
inline constexpr const char* write_failed_report =
    "charcodes : \xe9" "criture sur la sortie standard impossible (tube ferm\xe9 par le lecteur)\n";

inline screentest::Options c_locale() {
  screentest::Options o;
  o.env = {"LC_ALL=C"};
  return o;
}

// A file of its own under the temporary directory, removed at the end.
class TempFile {
 public:
  explicit TempFile(const std::string& stem) {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/charcodes-" + stem + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    path_ = name.data();
  }
  ~TempFile() { unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  std::string contents() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
};

inline std::string describe_status(int status) {
  std::ostringstream os;
  if (status == -1) os << "still running";
  else if (WIFEXITED(status)) os << "exit status " << WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) os << "killed by signal " << WTERMSIG(status);
  else os << "wait status " << status;
  return os.str();
}

// A death by SIGQUIT must not leave core files behind; the limit is
// inherited by every program the tests start.
inline void no_core_files() {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace hardening
