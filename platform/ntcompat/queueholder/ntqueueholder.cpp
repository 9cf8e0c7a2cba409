// ntqueueholder: keeps a process's folder-watch queue (descriptor 3) open until that process
// has ended (descriptor 4, its pidfd, turns readable), so that the queue's last close, and
// the kernel's wait for its watches to be freed, happens here rather than in the process's
// exit (docs/platform.md, "Finding names without regard to case"). Started by libntcompat
// only; without those descriptors it ends at once.
#include <poll.h>

#include <cerrno>

int main() {
  pollfd owner{4, POLLIN, 0};
  while (poll(&owner, 1, -1) < 0 && errno == EINTR) {
  }
  return 0;
}
