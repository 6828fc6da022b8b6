// GB18030 to UTF-8 through the C library's iconv (glibc knows GB18030).
#include <iconv.h>

#include <cerrno>

#include "util/text_encoding.hpp"

namespace veltrane {

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

std::optional<std::string> convert(std::string_view bytes, const char* to, const char* from) {
  Converter cd(to, from);
  if (!cd.ok()) return std::nullopt;
  std::string out;
  // A GB18030 character of 1, 2 or 4 bytes becomes at most 4 bytes of UTF-8.
  out.resize(bytes.size() * 2 + 16);
  char* in_ptr = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char* out_ptr = out.data();
  std::size_t out_left = out.size();
  while (in_left > 0) {
    if (iconv(cd.get(), &in_ptr, &in_left, &out_ptr, &out_left) != static_cast<std::size_t>(-1)) continue;
    if (errno != E2BIG) return std::nullopt;  // EILSEQ: not GB18030; EINVAL: cut off at the end
    const std::size_t used = static_cast<std::size_t>(out_ptr - out.data());
    out.resize(out.size() * 2);
    out_ptr = out.data() + used;
    out_left = out.size() - used;
  }
  out.resize(static_cast<std::size_t>(out_ptr - out.data()));
  return out;
}

}  // namespace

std::optional<std::string> gb18030_to_utf8(std::string_view bytes) {
  std::optional<std::string> text = convert(bytes, "UTF-8", "GB18030");
  // Taken only when it encodes back to the very same bytes.
  if (!text || convert(*text, "GB18030", "UTF-8") != bytes) return std::nullopt;
  return text;
}

}  // namespace veltrane
