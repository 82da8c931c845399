/* The least one log record needs, for comparison with log-tool: open the
 * log file for appending, fstat it, format one line, one write, close.
 * Built dynamically and statically, beside log-tool's two link forms. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char* argv[]) {
  if (argc < 6) {
    return 1;
  }
  const int fd = open("diagnostic.log", O_WRONLY | O_APPEND | O_CREAT, 0622);
  if (fd < 0) {
    return 1;
  }
  struct stat info;
  fstat(fd, &info);
  char stamp[45] = "";
  const time_t now = time(NULL);
  struct tm local;
  if (localtime_r(&now, &local) != NULL) {
    strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S %z", &local);
  }
  char line[4096];
  const int length = snprintf(line, sizeof line, "%s [%05d] [%5s] [%-25s(%3d)]\t%s\n", stamp,
                              (int)getpid(), argv[2], argv[3], 42, argv[5]);
  if (length > 0 && write(fd, line, (size_t)length) < 0) {
    return 1;
  }
  close(fd);
  return 0;
}
