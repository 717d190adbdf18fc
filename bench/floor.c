/* The system work one run of vesk_tables cannot avoid, and nothing else:
   160 times open, lock, read to the end and close the coefficient file,
   then open, truncate, write and close a report of 14,580 bytes. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

enum { kScenarios = 160, kReportBytes = 14580 };

static char buffer[64 * 1024];

int main(void) {
  for (int i = 0; i < kScenarios; ++i) {
    int fd = open("VESK_COEFS.TXT", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return perror("coefficients"), 1;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    }
    if (got < 0 || close(fd) != 0) return perror("coefficients"), 1;
  }
  int fd = open("VESK_TABLES.OUT", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) return perror("report"), 1;
  memset(buffer, ' ', kReportBytes);
  if (write(fd, buffer, kReportBytes) != kReportBytes || close(fd) != 0) return perror("report"), 1;
  return 0;
}
