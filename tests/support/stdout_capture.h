// Standard output captured for the life of an object, descriptor and C
// stream alike, so that a test can check what the logger printed.
#pragma once

#include <string>

namespace test_support {

// Sends standard output into an anonymous file from construction until
// Finish or destruction. Under GoogleTest, keep the capture short: failure
// messages printed while it runs land in the capture, so check what it
// returned only after Finish.
//   StdoutCapture capture;
//   log.WriteLog(...);
//   const std::string out = capture.Finish();
class StdoutCapture {
public:
  // Flushes stdout and redirects it; throws std::runtime_error when it cannot.
  StdoutCapture();
  // Finishes the capture unless Finish did.
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  // What was printed since construction or the last Take; the capture goes
  // on, empty again. Throws std::runtime_error when it cannot be emptied.
  std::string Take();
  // What was printed since construction or the last Take, and puts standard
  // output back. Later calls return "".
  std::string Finish();

private:
  // Flushes stdout and returns the anonymous file's content.
  std::string Read() const;

  int m_file;   // the anonymous file; -1 once finished
  int m_saved;  // the original standard output
};

}  // namespace test_support
