// Records from a thread with a small stack: host programs create threads
// with 64 KiB stacks, and a record of any length, narrow or wide, must not
// overflow one.
#include <pthread.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log/CCLog.h"
#include "tests/support/logger_test.h"

namespace {

constexpr size_t kSmallStack = 64 * 1024;
constexpr size_t kLongestText = 49150;  // the most a record carries

// Runs body on a new thread with a stack of kSmallStack bytes and waits
// for it.
void RunOnSmallStack(void (*body)(CCLog&), CCLog& log) {
  struct Call {
    void (*body)(CCLog&);
    CCLog& log;
  } call{body, log};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  const int created = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto* c = static_cast<Call*>(argument);
        c->body(c->log);
        return nullptr;
      },
      &call);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

// The four records: short and longest, narrow and wide, each formatted
// once through the formatter and once as a plain "%s"/"%ls" text.
void WriteFourRecords(CCLog& log) {
  const std::string longText(kLongestText, 'n');
  const std::wstring wideLongText(kLongestText, L'w');
  log.WriteLog(DBGLOG_ONLY, 2, "narrow.cpp", 1, "short %d", 1);
  log.WriteLog(DBGLOG_ONLY, 2, "narrow.cpp", 2, "%s", longText.c_str());
  log.WriteLog(DBGLOG_ONLY, 2, L"wide.cpp", 3, L"short %d", 3);
  log.WriteLog(DBGLOG_ONLY, 2, L"wide.cpp", 4, L"%ls", wideLongText.c_str());
  log.WriteLog(DBGLOG_ONLY, 2, L"wide.cpp", 5, L"%ls%ls", wideLongText.c_str(), L"cut");
}

// The texts' lengths and first characters: the whole texts would flood
// the failure message.
std::string Summary(const std::vector<std::string>& texts) {
  std::string summary = std::to_string(texts.size()) + " records:";
  for (const std::string& text : texts) {
    summary += " \"" + text.substr(0, 12) + "\" (" + std::to_string(text.size()) + ")";
  }
  return summary;
}

class LogSmallStack : public test_support::LoggerTest {};

TEST_F(LogSmallStack, ShortAndLongestRecordsNarrowAndWide) {
  Start({{"LogEnable", "1"}, {"LogEnableStdOutput", "1"}});
  test_support::StdoutCapture capture;
  RunOnSmallStack(WriteFourRecords, *m_log);
  const std::string out = capture.Finish();

  const std::vector<std::string> expected = {
      "short 1", std::string(kLongestText, 'n'), "short 3", std::string(kLongestText, 'w'),
      std::string(kLongestText, 'w')};
  const std::vector<std::string> inFile = FileTexts();
  const std::vector<std::string> onStdout = test_support::RecordTexts(out);
  EXPECT_TRUE(inFile == expected) << Summary(inFile);
  EXPECT_TRUE(onStdout == expected) << Summary(onStdout);
}

}  // namespace
