#pragma once
// Text in the encodings that users' tools write, turned into UTF-8: UTF-16
// with its byte-order mark (Notepad's "Unicode") and GB18030, the superset of
// GBK and GB2312 that a spreadsheet writes on Chinese Windows.
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// UTF-16 code units, little- or big-endian, without the byte-order mark, as
// UTF-8. Nothing when the bytes are not UTF-16: an odd count, a surrogate
// without its partner.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian);

// GB18030 bytes as UTF-8; nothing when they are not valid GB18030 (a byte or
// sequence outside the encoding, a sequence cut off at the end) or the text
// does not encode back to the same bytes. The
// operating system's own converter does the work (iconv on Linux, code page
// 54936 on Windows), each in its own source file.
std::optional<std::string> gb18030_to_utf8(std::string_view bytes);

}  // namespace veltrane
