// copy_floor: the physical floor of a conversion of SOURCE into TARGET, the
// same bytes read and written in 1 MiB blocks by one plain loop of read and
// write, with nothing done to them:
//
//   copy_floor SOURCE TARGET
//
// TARGET is created or cut. Exit status 0, or 1 with the error on standard
// error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_floor SOURCE TARGET\n");
    return 2;
  }
  const int from = open(argv[1], O_RDONLY | O_CLOEXEC);
  const int to = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (from < 0 || to < 0) {
    std::fprintf(stderr, "copy_floor: %s\n", std::strerror(errno));
    return 1;
  }
  constexpr std::size_t kBlock = 1 << 20;
  const std::unique_ptr<char[]> block(new char[kBlock]);
  for (;;) {
    const ssize_t got = read(from, block.get(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::fprintf(stderr, "copy_floor: read: %s\n", std::strerror(errno));
      return 1;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, block.get() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        std::fprintf(stderr, "copy_floor: write: %s\n", std::strerror(errno));
        return 1;
      }
      done += put;
    }
  }
  if (close(to) != 0) {
    std::fprintf(stderr, "copy_floor: close: %s\n", std::strerror(errno));
    return 1;
  }
  close(from);
  return 0;
}
