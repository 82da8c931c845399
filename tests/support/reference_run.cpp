#include "tests/support/reference_run.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace test_support {

namespace {

uint64_t ChooseSeed() {
  if (const char* text = std::getenv("LOGTOOL_REFERENCE_SEED")) {
    char* end = nullptr;
    const unsigned long long seed = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0') {
      throw std::runtime_error(std::string("LOGTOOL_REFERENCE_SEED is no number: ") + text);
    }
    return seed;
  }
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) | device();
}

std::chrono::steady_clock::duration Budget() {
  double seconds = 2;
  if (const char* text = std::getenv("LOGTOOL_REFERENCE_SECONDS")) {
    seconds = std::strtod(text, nullptr);
  }
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds));
}

}  // namespace

ReferenceRun::ReferenceRun(const char* name)
    : m_name(name),
      m_seed(ChooseSeed()),
      m_random(m_seed),
      m_deadline(std::chrono::steady_clock::now() + Budget()) {
  std::cout << m_name << ": seed " << m_seed << " (LOGTOOL_REFERENCE_SEED=" << m_seed
            << " repeats it)" << std::endl;
}

int64_t ReferenceRun::Between(int64_t low, int64_t high) {
  return std::uniform_int_distribution<int64_t>(low, high)(m_random);
}

bool ReferenceRun::Check(bool same, const std::string& describe) {
  ++m_compared;
  if (!same) {
    if (m_mismatches == 0) {
      m_first = describe;
    }
    ++m_mismatches;
  }
  return same;
}

std::string ReferenceRun::Summary() const {
  std::string summary = m_name + ": seed " + std::to_string(m_seed) + ", " +
                        std::to_string(m_compared) + " comparisons, " +
                        std::to_string(m_mismatches) + " mismatches";
  if (m_mismatches != 0) {
    summary += "; first: " + m_first;
  }
  return summary;
}

std::string Escaped(const std::string& bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text.push_back(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      text += escape;
    }
  }
  return text + "\"";
}

std::string Escaped(const std::wstring& text) {
  std::string escaped = "{";
  for (size_t i = 0; i < text.size(); ++i) {
    char value[16];
    std::snprintf(value, sizeof value, "%s0x%X", i == 0 ? "" : ", ",
                  static_cast<unsigned>(text[i]));
    escaped += value;
  }
  return escaped + "}";
}

}  // namespace test_support
