// charcodes with a counting allocator around its body: every malloc,
// calloc, realloc, free and aligned allocation made between the start of
// the program body and its end is counted, and the first few are recorded
// with a backtrace. Everything before the body (the console attaching
// itself, the C++ run-time) and after it is left out.
//
// The report goes to the file named by CHARCODES_ALLOC_REPORT, written with
// open() and write() only: the backtraces, then a last line
// "allocations N frees M".
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

int charcodes_main();

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

bool counting = false;
bool recording = false;  // a backtrace is being taken: its own calls do not count
long allocations = 0;
long frees = 0;
int trace_fd = -1;
int traces_left = 8;

void put(int fd, const char* text) {
  ssize_t ignored = write(fd, text, std::strlen(text));
  (void)ignored;
}

void put_number(int fd, long n) {
  char digits[24];
  int i = sizeof digits;
  digits[--i] = '\0';
  do {
    digits[--i] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 && i > 0);
  put(fd, digits + i);
}

void record(const char* what, std::size_t size) {
  if (trace_fd < 0 || traces_left <= 0 || recording) return;
  recording = true;
  --traces_left;
  put(trace_fd, "--- ");
  put(trace_fd, what);
  put(trace_fd, " ");
  put_number(trace_fd, static_cast<long>(size));
  put(trace_fd, "\n");
  void* frames[48];
  int n = backtrace(frames, 48);
  backtrace_symbols_fd(frames, n, trace_fd);
  recording = false;
}

void note_allocation(const char* what, std::size_t size) {
  if (!counting || recording) return;
  ++allocations;
  record(what, size);
}

void note_free(void* p) {
  if (!counting || recording || p == nullptr) return;
  ++frees;
  record("free", 0);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  note_allocation("malloc", size);
  return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  note_allocation("calloc", count * size);
  return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) {
  note_allocation("realloc", size);
  return __libc_realloc(p, size);
}

void free(void* p) {
  note_free(p);
  __libc_free(p);
}

void* memalign(std::size_t alignment, std::size_t size) {
  note_allocation("memalign", size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  note_allocation("aligned_alloc", size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  note_allocation("posix_memalign", size);
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

int main() {
  const char* report = std::getenv("CHARCODES_ALLOC_REPORT");
  int fd = report ? open(report, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  // The first backtrace may load the unwinder, which allocates.
  void* warm_up[4];
  backtrace(warm_up, 4);
  trace_fd = fd;

  // CHARCODES_ALLOC_SELFTEST: one allocation of its own instead of the
  // program, to show that the count and the backtraces work.
  bool self_test = std::getenv("CHARCODES_ALLOC_SELFTEST") != nullptr;

  counting = true;
  int status = 0;
  if (self_test) {
    void* volatile block = malloc(16);
    free(block);
  } else {
    status = charcodes_main();
  }
  counting = false;

  if (fd >= 0) {
    put(fd, "allocations ");
    put_number(fd, allocations);
    put(fd, " frees ");
    put_number(fd, frees);
    put(fd, "\n");
    close(fd);
  }
  return status;
}
