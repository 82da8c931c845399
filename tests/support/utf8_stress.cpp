#include "tests/support/utf8_stress.h"

#include <algorithm>

namespace test_support {

namespace {

// The largest value each length of the original UTF-8 holds.
constexpr uint32_t kLastOfLength[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF, 0x7FFFFFFF};

int ShortestLength(uint32_t value) {
  int n = 1;
  while (value > kLastOfLength[n]) {
    ++n;
  }
  return n;
}

std::string Encode(uint32_t value) {
  return EncodeUtf8Form(value, ShortestLength(value));
}

// Alone, between letters, and at the end after a letter.
void AddInContexts(std::vector<std::string>& cases, const std::string& piece) {
  cases.push_back(piece);
  cases.push_back("a" + piece + "b");
  cases.push_back("ab" + piece);
}

}  // namespace

std::string EncodeUtf8Form(uint32_t value, int n) {
  if (n == 1) {
    return std::string(1, static_cast<char>(value));
  }
  std::string bytes(static_cast<size_t>(n), '\0');
  for (int i = n - 1; i > 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<char>(0x80 | (value & 0x3F));
    value >>= 6;
  }
  // n leading one bits, a zero bit, then the rest of the value.
  const unsigned lead = (0xFF00u >> n) & 0xFF;
  bytes[0] = static_cast<char>(lead | value);
  return bytes;
}

std::vector<std::string> Utf8StressCases() {
  std::vector<std::string> cases;
  std::vector<uint32_t> edges = {0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF, 0x10FFFF, 0x110000,
                                 0x1FFFFF, 0x7FFFFFFF, 0xE0000, 0xE007F, 0xF0000};
  for (int n = 1; n <= 6; ++n) {
    edges.push_back(kLastOfLength[n - 1] + 1);
    edges.push_back(kLastOfLength[n]);
  }
  for (const uint32_t value : edges) {
    AddInContexts(cases, Encode(value));
  }
  for (const uint32_t surrogate : {0xD800u, 0xDB7Fu, 0xDB80u, 0xDBFFu, 0xDC00u, 0xDF80u, 0xDFFFu}) {
    AddInContexts(cases, Encode(surrogate));
  }
  AddInContexts(cases, Encode(0xD800) + Encode(0xDC00));
  AddInContexts(cases, Encode(0xDBFF) + Encode(0xDFFF));
  for (const uint32_t value : {0x0u, 0x2Fu, 0x7Fu, 0x7FFu, 0xFFFFu, 0x10FFFFu}) {
    for (int n = ShortestLength(value) + 1; n <= 6; ++n) {
      AddInContexts(cases, EncodeUtf8Form(value, n));
    }
  }
  std::string continuations;
  for (int byte = 0x80; byte <= 0xBF; ++byte) {
    AddInContexts(cases, std::string(1, static_cast<char>(byte)));
    continuations.push_back(static_cast<char>(byte));
  }
  AddInContexts(cases, continuations);
  for (int byte = 0xC0; byte <= 0xFD; ++byte) {
    cases.push_back(std::string(1, static_cast<char>(byte)) + " ");
    cases.push_back("ab" + std::string(1, static_cast<char>(byte)));
  }
  std::string allPrefixes;
  for (const uint32_t value : {0x80u, 0x800u, 0x10000u, 0x10FFFFu, 0x200000u, 0x4000000u}) {
    const std::string whole = Encode(value);
    for (size_t length = 1; length < whole.size(); ++length) {
      AddInContexts(cases, whole.substr(0, length));
      allPrefixes += whole.substr(0, length);
    }
  }
  AddInContexts(cases, allPrefixes);
  for (const char* impossible : {"\xFE", "\xFF", "\xFE\xFE\xFF\xFF"}) {
    AddInContexts(cases, impossible);
  }
  return cases;
}

std::string RandomUtf8Text(std::mt19937_64& random, size_t maxLength,
                           const std::vector<std::string>& stressCases) {
  const auto between = [&random](uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
  };
  std::string text;
  const uint32_t pieces = between(0, static_cast<uint32_t>(maxLength));
  for (uint32_t i = 0; i < pieces; ++i) {
    switch (between(0, 9)) {
      case 0:
      case 1:
      case 2:
        text += static_cast<char>(between(1, 0x7F));
        break;
      case 3:
        text += Encode(between(0x80, 0x7FF));
        break;
      case 4:
        text += Encode(between(0x800, 0xFFFF));
        break;
      case 5:
        text += Encode(between(0x10000, 0x10FFFF));
        break;
      case 6:
        text += Encode(between(0x80, 0x7FFFFFFF));
        break;
      case 7:
        text += stressCases[between(0, static_cast<uint32_t>(stressCases.size() - 1))];
        break;
      case 8:
        text += static_cast<char>(between(0x80, 0xFF));
        break;
      default: {
        const std::string whole = Encode(between(0x80, 0x10FFFF));
        text += whole.substr(0, between(1, static_cast<uint32_t>(whole.size())));
        break;
      }
    }
  }
  // The functions read C strings.
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  return text;
}

std::string RandomChunkEdgeText(std::mt19937_64& random, size_t chunk) {
  const auto between = [&random](uint32_t low, uint32_t high) {
    return std::uniform_int_distribution<uint32_t>(low, high)(random);
  };
  std::string text;
  const size_t characters = chunk * between(1, 3);
  for (size_t i = 0; i < characters; ++i) {
    const uint32_t value = between(0, 1) == 0 ? between(1, 0x7F) : between(0x80, 0x10FFFF);
    text += Encode(value >= 0xD800 && value <= 0xDFFF ? 0xFFFD : value);
  }
  const std::string last = Encode(between(0x80, 0x10FFFF) | 0x10000);
  return text + last.substr(0, between(1, static_cast<uint32_t>(last.size() - 1)));
}

std::wstring RandomWideText(std::mt19937_64& random, size_t maxLength) {
  const auto between = [&random](int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(random);
  };
  std::wstring text;
  const int64_t length = between(0, static_cast<int64_t>(maxLength));
  for (int64_t i = 0; i < length; ++i) {
    int64_t value = 0;
    switch (between(0, 11)) {
      case 0:
      case 1:
      case 2:
        value = between(1, 0x7F);
        break;
      case 3:
        value = between(0x80, 0x7FF);
        break;
      case 4:
        value = between(0x800, 0xFFFF);
        break;
      case 5:
      case 6:
        value = between(0x10000, 0x10FFFF);
        break;
      case 7:
        value = between(0xD800, 0xDFFF);
        break;
      case 8:
        value = between(0xE0000, 0xE007F);
        break;
      case 9:
        value = between(0x110000, 0x7FFFFFFF);
        break;
      case 10:
        value = between(INT32_MIN, -1);
        break;
      default:
        value = between(1, 0xFF);
        break;
    }
    text.push_back(static_cast<wchar_t>(value));
  }
  return text;
}

}  // namespace test_support
