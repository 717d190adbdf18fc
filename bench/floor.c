/* The system work one run of vesk_tables on the shipped coefficient file
   cannot avoid, and nothing else: the same system calls, with the same
   flags, in the same order. 160 times open, check, lock, read and close the
   coefficient file (one read: the file is shorter than the 64 KiB buffer,
   so the first read holds it whole), then open, check, lock, check and
   truncate the report, set its write position, write its 14,580 bytes and
   close it. Linked statically (bench/floor.sh), as the release program is. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kScenarios = 160, kReportBytes = 14580, kBufferSize = 64 * 1024 };

static char buffer[kBufferSize];

/* Opens for reading and writing, creating the file only when it is
   missing, checks it, and locks it without waiting. */
static int open_locked(const char* name) {
  int flags = O_RDWR | O_CLOEXEC | O_NONBLOCK;
  int fd = open(name, flags);
  if (fd < 0 && errno == ENOENT) return open(name, flags | O_CREAT, 0666) >= 0 ? open_locked(name) : -1;
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return -1;
  return fd;
}

int main(void) {
  for (int i = 0; i < kScenarios; ++i) {
    int fd = open_locked("VESK_COEFS.TXT");
    if (fd < 0) return perror("coefficients"), 1;
    ssize_t got;
    do {
      got = read(fd, buffer, sizeof buffer);
    } while (got == (ssize_t)sizeof buffer);
    if (got < 0 || close(fd) != 0) return perror("coefficients"), 1;
  }
  int fd = open_locked("VESK_TABLES.OUT");
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0 || ftruncate(fd, 0) != 0) return perror("report"), 1;
  memset(buffer, ' ', kReportBytes);
  if (lseek(fd, 0, SEEK_SET) != 0 || write(fd, buffer, kReportBytes) != kReportBytes || close(fd) != 0) {
    return perror("report"), 1;
  }
  return 0;
}
