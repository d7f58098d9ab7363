// A fuzz target's body run on every file of its kept corpus, as a plain
// program of the ordinary build: the inputs that once found a fault, or
// reached new code, are tried again in every test pass, not only in the
// fuzz pass. A check that fails aborts; the handler names the input first.
//   replay_NAME DIRECTORY...
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

char current_input[4096];

void name_the_input(int) {
  const char head[] = "replay: a check failed on ";
  if (write(2, head, sizeof head - 1) < 0 || write(2, current_input, std::strlen(current_input)) < 0 ||
      write(2, "\n", 1) < 0) {
  }
  signal(SIGABRT, SIG_DFL);
  raise(SIGABRT);
}

std::vector<std::filesystem::path> inputs_of(const char* directory) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: replay_NAME DIRECTORY...\n", stderr);
    return 64;
  }
  signal(SIGABRT, name_the_input);
  long replayed = 0;
  for (int i = 1; i < argc; ++i)
    for (const std::filesystem::path& file : inputs_of(argv[i])) {
      std::ifstream in(file, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      std::snprintf(current_input, sizeof current_input, "%s", file.c_str());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  std::printf("%ld inputs replayed\n", replayed);
  return replayed > 0 ? 0 : 1;
}
