#include "bench/peer_writers.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "log/CCLog.h"
#include "tests/support/files.h"
#include "tests/support/levels.h"

namespace peers {

namespace {

constexpr const char* kSourceFile = "src/main.cpp";
constexpr int kLineNo = 42;
constexpr long kRotateBytes = 1024 * 1024;
// The bare writes' line up to the text: what the logger would print.
constexpr const char* kBareHead =
    "2026/12/17 16:35:48 +0000 [04211] [ WARN] [main.cpp                 ( 42)]\t";

// Names of a file set start with its stem: peer-logger.log and
// peer-logger_1.log, peer-log4cplus.log.1 and its lock file
// peer-log4cplus.log.lock, peer-spdlog.1.log.
std::string Stem(Peer peer) {
  switch (peer) {
    case Peer::kBare:
      return "peer-bare";
    case Peer::kLogger:
      return "peer-logger";
    case Peer::kLog4cplus:
      return "peer-log4cplus";
    case Peer::kSpdlog:
      return "peer-spdlog";
  }
  return "";
}

std::string LiveFile(Peer peer) {
  return Stem(peer) + ".log";
}

// The parts of the record line that the libraries' patterns cannot print
// as the logger does, fixed for a writer's life: the process id as "%05d"
// prints it ("%P" and "%i" do not pad with zeros), and the zone offset as
// "+hhmm" (spdlog's "%z" prints "+hh:mm").
std::string ProcessId() {
  char pid[16];
  std::snprintf(pid, sizeof pid, "%05d", static_cast<int>(getpid()));
  return pid;
}

std::string ZoneOffset() {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char zone[8];
  return strftime(zone, sizeof zone, "%z", &local) > 0 ? zone : "+0000";
}

class BareWriter : public RecordWriter {
public:
  BareWriter() : m_fd(open(LiveFile(Peer::kBare).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {
    if (m_fd < 0) {
      throw std::runtime_error("many_writers: cannot open " + LiveFile(Peer::kBare));
    }
  }
  ~BareWriter() override { close(m_fd); }
  BareWriter(const BareWriter&) = delete;
  BareWriter& operator=(const BareWriter&) = delete;

  std::string Prepare(const std::string& text) const override {
    return kBareHead + text + "\n";
  }
  void Write(const std::string& line) override {
    if (write(m_fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      _exit(1);
    }
  }

private:
  int m_fd;
};

class LoggerWriter : public RecordWriter {
public:
  LoggerWriter() : m_log(true) {
    if (!m_log.IsLogFileOpen()) {
      throw std::runtime_error("many_writers: the logger did not open its file");
    }
  }
  void Write(const std::string& text) override {
    m_log.WriteLog(DBGLOG_ONLY, test_support::kWarn, kSourceFile, kLineNo, "%s", text.c_str());
  }

private:
  CCLog m_log;
};

// Configured as a user would, from properties: the rolling appender with
// its lock file, appending, flushing every record.
class Log4cplusWriter : public RecordWriter {
public:
  explicit Log4cplusWriter(int keptFiles) {
    std::istringstream properties(
        "log4cplus.rootLogger=WARN, file\n"
        "log4cplus.appender.file=log4cplus::RollingFileAppender\n"
        "log4cplus.appender.file.File=" + LiveFile(Peer::kLog4cplus) + "\n"
        "log4cplus.appender.file.MaxFileSize=" + std::to_string(kRotateBytes) + "\n"
        "log4cplus.appender.file.MaxBackupIndex=" + std::to_string(keptFiles) + "\n"
        "log4cplus.appender.file.UseLockFile=true\n"
        "log4cplus.appender.file.Append=true\n"
        "log4cplus.appender.file.ImmediateFlush=true\n"
        "log4cplus.appender.file.layout=log4cplus::PatternLayout\n"
        "log4cplus.appender.file.layout.ConversionPattern=%D{%Y/%m/%d %H:%M:%S %z} [" +
        ProcessId() + "] [%5p] [%-25b(%3L)]\t%m%n\n");
    log4cplus::PropertyConfigurator(properties).configure();
    m_logger = log4cplus::Logger::getRoot();
  }
  void Write(const std::string& text) override {
    m_logger.log(log4cplus::WARN_LOG_LEVEL, text, kSourceFile, kLineNo);
  }

private:
  log4cplus::Initializer m_initializer;
  log4cplus::Logger m_logger;
};

class SpdlogWriter : public RecordWriter {
public:
  explicit SpdlogWriter(int keptFiles)
      : m_logger(std::make_shared<spdlog::logger>(
            "peers", std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                         LiveFile(Peer::kSpdlog), kRotateBytes, keptFiles))) {
    m_logger->set_pattern("%Y/%m/%d %H:%M:%S " + ZoneOffset() + " [" + ProcessId() +
                          "] [ WARN] [%-25s(%3#)]\t%v");
    m_logger->flush_on(spdlog::level::trace);
    // A rotation whose rename another process's rotation made fail is
    // reported on standard error, and the live file is emptied; the census
    // counts what that loses, the reports would only bury the tables.
    m_logger->set_error_handler([](const std::string&) {});
  }
  void Write(const std::string& text) override {
    m_logger->log(spdlog::source_loc{kSourceFile, kLineNo, "main"}, spdlog::level::warn,
                  spdlog::string_view_t(text));
  }

private:
  std::shared_ptr<spdlog::logger> m_logger;
};

}  // namespace

const char* PeerName(Peer peer) {
  switch (peer) {
    case Peer::kBare:
      return "bare write";
    case Peer::kLogger:
      return "logger";
    case Peer::kLog4cplus:
      return "log4cplus";
    case Peer::kSpdlog:
      return "spdlog";
  }
  return "";
}

int KeptFilesFor(double bytes, int processes) {
  return 2 * static_cast<int>(bytes / static_cast<double>(kRotateBytes)) + processes + 10;
}

void PrepareFileSet(Peer peer, int keptFiles) {
  TakeFileSet(peer, [](const std::string&) {});
  if (peer == Peer::kBare) {
    test_support::WriteFile(LiveFile(peer), "");
  } else if (peer == Peer::kLogger) {
    std::ofstream("log.ini") << "[QVCOMMONLOGGING]\nLogEnable=1\nLogFileSize=1\n"
                             << "LogFileRotateNum=" << keptFiles
                             << "\nLogFilePath=" << LiveFile(peer) << "\n";
  }
}

int TakeFileSet(Peer peer, const std::function<void(const std::string& content)>& add) {
  const std::string stem = Stem(peer);
  int files = 0;
  for (const std::string& name : test_support::ListDir(".")) {
    if (name.compare(0, stem.size(), stem) != 0) {
      continue;
    }
    // log4cplus's lock file holds no records.
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) {
      add(test_support::ReadFile(name));
      ++files;
    }
    unlink(name.c_str());
  }
  return files;
}

std::unique_ptr<RecordWriter> OpenWriter(Peer peer, int keptFiles) {
  switch (peer) {
    case Peer::kBare:
      return std::make_unique<BareWriter>();
    case Peer::kLogger:
      return std::make_unique<LoggerWriter>();
    case Peer::kLog4cplus:
      return std::make_unique<Log4cplusWriter>(keptFiles);
    case Peer::kSpdlog:
      return std::make_unique<SpdlogWriter>(keptFiles);
  }
  return nullptr;
}

}  // namespace peers
