// A directory tree described as text, to compare two trees that should
// have come out the same. Lives beside tests/support/test_support.h, which
// lists a single directory.
#pragma once

#include <string>

namespace test_support {

// One line per entry below directory, sorted by relative path: "path
// file <content>", "path dir", "path link -> <target>", "path fifo" or
// "path other". Entries inside directories are listed too; links are not
// followed. Returns "" for an empty or missing directory.
std::string SnapshotTree(const std::string& directory);

// As SnapshotTree, with each entry's owner, group and permission bits
// (lstat) after its path: "path 0:0 0600 file <content>", to see that
// nobody else's hand changed a tree.
std::string SnapshotTreeWithOwners(const std::string& directory);

}  // namespace test_support
