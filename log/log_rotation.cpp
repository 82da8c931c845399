#include "log/log_rotation.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "log/log_file.h"
#include "log/log_path_walk.h"

namespace {

// Closes a directory stream on every way out.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The number n of a directory entry named exactly like the file part of
// FormatRotatedName(path, n) for some 1 <= n <= keep, or 0 for any other
// name. stem and extension are that file part before and after "_n".
// Formatting the number back rejects spellings that read as n but are not
// ours (app_01.log, app_+1.log).
int RotatedNumber(const char* entry, const std::string& stem, const std::string& extension,
                  const char* fileName, int keep) {
  const size_t length = std::strlen(entry);
  if (length < stem.size() + 2 + extension.size() ||
      std::strncmp(entry, stem.data(), stem.size()) != 0 || entry[stem.size()] != '_' ||
      std::strcmp(entry + length - extension.size(), extension.c_str()) != 0) {
    return 0;
  }
  const char* digit = entry + stem.size() + 1;
  const char* const digitsEnd = entry + length - extension.size();
  long long n = 0;
  for (; digit != digitsEnd; ++digit) {
    if (*digit < '0' || *digit > '9' || n > keep) {
      return 0;
    }
    n = n * 10 + (*digit - '0');
  }
  if (n < 1 || n > keep) {
    return 0;
  }
  char name[ROTATED_NAME_SIZE];
  FormatRotatedName(fileName, static_cast<int>(n), name, sizeof name);
  return std::strcmp(name, entry) == 0 ? static_cast<int>(n) : 0;
}

}  // namespace

bool FindRotatedFiles(int directory, const char* fileName, int keep, std::vector<int>& numbers) {
  const int listing = OpenAtRetryingInterrupts(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) {
    return false;
  }
  const std::unique_ptr<DIR, DirCloser> dir(fdopendir(listing));
  if (dir == nullptr) {
    close(listing);
    return false;
  }
  const char* dot = std::strrchr(fileName, '.');
  const std::string stem(fileName, dot == nullptr ? fileName + std::strlen(fileName) : dot);
  const std::string extension = dot == nullptr ? "" : dot;
  // readdir tells the end from a failure only by errno: a listing cut
  // short would let the live file replace an unseen _1.
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) {
        return false;
      }
      break;
    }
    if (const int n = RotatedNumber(entry->d_name, stem, extension, fileName, keep)) {
      numbers.push_back(n);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return true;
}

namespace {

// A rotated file found present, or whose presence cannot be told, and
// what the probe says of it.
struct RotatedFile {
  int n;
  RotatedPresence presence;
};

// Probes rotated name n of fileName in directory (reported as path's) and
// adds it to files unless it is absent.
void AddUnlessAbsent(int directory, const char* fileName, const char* path, int n,
                     std::vector<std::string>& refusals, std::vector<RotatedFile>& files) {
  char name[ROTATED_NAME_SIZE] = {};
  char reported[ROTATED_NAME_SIZE] = {};
  FormatRotatedName(fileName, n, name, sizeof name);
  FormatRotatedName(path, n, reported, sizeof reported);
  const RotatedPresence presence = ProbeRotatedName(directory, name, reported, refusals);
  if (presence != RotatedPresence::kAbsent) {
    files.push_back({n, presence});
  }
}

// The rotated files numbered 1..keep, lowest first, found by listing the
// directory and probing what the listing names. False when the directory
// cannot be listed.
bool ListRotatedFiles(int directory, const char* fileName, const char* path, int keep,
                      std::vector<std::string>& refusals, std::vector<RotatedFile>& files) {
  std::vector<int> numbers;
  if (!FindRotatedFiles(directory, fileName, keep, numbers)) {
    return false;
  }
  for (const int n : numbers) {
    AddUnlessAbsent(directory, fileName, path, n, refusals, files);
  }
  return true;
}

// The same files, found by probing every name 1..keep.
void LookUpRotatedFiles(int directory, const char* fileName, const char* path, int keep,
                        std::vector<std::string>& refusals, std::vector<RotatedFile>& files) {
  for (int n = 1; n <= keep; ++n) {
    AddUnlessAbsent(directory, fileName, path, n, refusals, files);
  }
}

// Which search costs less. Measured on ext4 on the 2-core test machine
// under load, directories of 0 to 300,000 entries: an fstatat of a missing
// name costs 1.6-1.8 us whatever the directory's size (the lookup is
// hashed); a listing costs 10-20 us for an empty directory (open, fstat,
// getdents, close) and 0.14-0.34 us more per entry, read and matched. So
// one lookup costs what about 8 entries of a listing cost, and up to 8
// lookups cost less than listing even an empty directory: a keep that
// small (the default 5 among them) looks up its names at once, without a
// call to tell the directory's size. Above that, the directory's size
// tells its entries: ext4 takes about 40 bytes per entry with names as
// long as a rotated name's (40.3 measured at 300,000), tmpfs 20. A
// directory never shrinks on ext4, so one that was crowded once counts as
// crowded and the lookups win there: at worst keep lookups, no more than
// the listing of the size it had. A failed fstat lists, as every rotation
// did before.
constexpr long long kLookUpsCheaperThanAnyListing = 8;
constexpr long long kEntriesPerLookUp = 8;
constexpr long long kDirectoryBytesPerEntry = 40;

bool LookUpIsCheaper(int directory, int keep) {
  if (keep <= kLookUpsCheaperThanAnyListing) {
    return true;
  }
  struct stat info;
  if (fstatat(directory, "", &info, AT_EMPTY_PATH) != 0) {
    return false;
  }
  const long long entries = info.st_size / kDirectoryBytesPerEntry;
  return keep <= kLookUpsCheaperThanAnyListing + entries / kEntriesPerLookUp;
}

// The highest number to move up, from the files found, lowest first.
// Normally keep - 1, so that the file numbered keep drops out. But while a
// gap remains in the chain below it (a rotation cut short by a failed
// rename or a killed writer leaves one), only the files below the lowest
// gap move, closing it: the oldest file is dropped only when the chain is
// full.
int HighestToMove(const std::vector<RotatedFile>& files, int keep) {
  const auto present = [&files](int n) {
    const auto found = std::lower_bound(
        files.begin(), files.end(), n,
        [](const RotatedFile& file, int number) { return file.n < number; });
    return found != files.end() && found->n == n;
  };
  if (!present(keep) || !present(keep - 1)) {
    return keep - 1;  // nothing would drop out
  }
  int expected = 1;  // the lowest number not yet seen present
  for (const RotatedFile& file : files) {
    if (file.n >= keep - 1 || file.n != expected) {
      break;
    }
    ++expected;
  }
  return expected < keep - 1 ? expected - 1 : keep - 1;
}

}  // namespace

RotatedPresence ProbeRotatedName(int directory, const char* name, const char* path,
                                 std::vector<std::string>& refusals) {
  struct stat info;
  if (fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? RotatedPresence::kAbsent : RotatedPresence::kUnknown;
  }
  if (!S_ISLNK(info.st_mode)) {
    return RotatedPresence::kPresent;
  }
  const std::string distrust = LinkDistrust(info, directory);
  if (!distrust.empty()) {
    refusals.push_back(std::string("symbolic link not followed: ") + path + ": " + distrust);
    return RotatedPresence::kAbsent;
  }
  // Only looked at: whatever the link leads to is neither opened nor moved.
  struct stat target;
  return fstatat(directory, name, &target, 0) == 0 ? RotatedPresence::kPresent
                                                  : RotatedPresence::kAbsent;
}

uint64_t LogFileLimit(int megabytes) {
  if (megabytes >= 0) {
    return static_cast<uint64_t>(megabytes) << 20;
  }
  return static_cast<uint32_t>(static_cast<uint32_t>(megabytes) << 20);
}

char* FormatRotatedName(const char* path, int n, char* buffer, size_t size) {
  if (n == 0) {
    snprintf(buffer, size, "%s", path);
    return buffer;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  const char* dot = std::strrchr(name, '.');
  const char* extension = dot == nullptr ? path + std::strlen(path) : dot;
  snprintf(buffer, size, "%.*s_%d%s", static_cast<int>(extension - path), path, n, extension);
  return buffer;
}

// keep = 3, oldest first, all inside the held directory:
//
//   app_2.log ──▶ app_3.log    (the old app_3.log is replaced)
//   app_1.log ──▶ app_2.log
//   app.log   ──▶ app_1.log
//
// Only the rotated files present are moved: a small keep looks up each of
// its names, a large one takes the names from one listing of the
// directory, so that neither a LogFileRotateNum of 2^31-1 nor a million
// unrelated names beside the log file make a rotation slow (see
// LookUpIsCheaper). They move highest first; renames only go up, into
// names already dealt with, so what was found stays true while the files
// move. A missing rotated file is passed over, so gaps do not stop the
// shift; a file that is there moves whether or not this process may read
// it. While a gap remains below the oldest file, the shift stops at the
// gap instead of dropping the oldest (see HighestToMove). A failed rename,
// or a name whose presence cannot be told, stops the shift: what moved
// stays moved, nothing lower moves, and the live file stays where it is,
// to be appended to and rotated by a later record, which then closes the
// gap left behind. When the live file itself cannot be read (a process
// may write a 0622 file that it may not read), or its directory cannot be
// listed, nothing moves at all: otherwise every later record would shift
// the older files once more and push them out one by one, or the live
// file would replace an unseen _1. Every lookup, listing, probe and rename
// goes through the held directory: a directory of the path swapped for a
// link meanwhile changes nothing.
void ShiftRotatedFiles(const HeldName& held, const char* path, int keep, bool liveReadable,
                       std::vector<std::string>& refusals, RotatedSearch search) {
  if (keep <= 0 || !liveReadable) {
    return;
  }
  const int directory = held.At();
  const char* const fileName = held.name.c_str();
  std::vector<RotatedFile> files;
  try {
    const bool lookUp = search == RotatedSearch::kCheapest ? LookUpIsCheaper(directory, keep)
                                                           : search == RotatedSearch::kLookUpNames;
    if (lookUp) {
      LookUpRotatedFiles(directory, fileName, path, keep, refusals, files);
    } else if (!ListRotatedFiles(directory, fileName, path, keep, refusals, files)) {
      return;
    }
  } catch (const std::bad_alloc&) {
    return;  // nothing has moved yet
  }
  const int highest = HighestToMove(files, keep);
  char source[ROTATED_NAME_SIZE] = {};
  char target[ROTATED_NAME_SIZE] = {};
  const auto move = [&](int n, RotatedPresence presence) {
    FormatRotatedName(fileName, n, source, sizeof source);
    FormatRotatedName(fileName, n + 1, target, sizeof target);
    return presence == RotatedPresence::kPresent &&
           renameat(directory, source, directory, target) == 0;
  };
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (file->n <= highest && !move(file->n, file->presence)) {
      return;
    }
  }
  move(0, RotatedPresence::kPresent);
}
