#include "tests/support/iconv_reference.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace test_support {

namespace {

struct IconvCloser {
  void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

}  // namespace

IconvResult Iconv(const char* to, const char* from, const std::string& bytes) {
  const iconv_t descriptor = iconv_open(to, from);
  if (descriptor == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv_open ") + from + " to " + to + ": " +
                             std::strerror(errno));
  }
  const std::unique_ptr<void, IconvCloser> hold(descriptor);
  // No charset here takes more than eight bytes for one input byte.
  std::string output(bytes.size() * 8 + 16, '\0');
  std::string input = bytes;
  char* in = input.data();
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  IconvResult result{IconvResult::kWhole, ""};
  if (iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1)) {
    if (errno == EILSEQ) {
      result.ending = IconvResult::kInvalid;
    } else if (errno == EINVAL) {
      result.ending = IconvResult::kIncomplete;
    } else {
      throw std::runtime_error(std::string("iconv: ") + std::strerror(errno));
    }
  }
  output.resize(output.size() - outLeft);
  result.output = output;
  return result;
}

std::string WideBytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::wstring FromWideBytes(const std::string& bytes) {
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  return text;
}

}  // namespace test_support
