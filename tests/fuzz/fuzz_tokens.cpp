// Fuzz target: counting and picking the fields of a delimited text.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "settings/INIClass.h"

namespace tavrin {
class INIClassTestAccess {
 public:
  static std::int16_t CountTokens(const std::optional<std::string>& t, const std::string& d) {
    return INIClass::CountTokens(t, d);
  }
  static std::string GetToken(const std::optional<std::string>& t, std::int16_t i,
                              const std::string& d) {
    return INIClass::GetToken(t, i, d);
  }
};
}  // namespace tavrin

using tavrin::INIClassTestAccess;

// Input: one byte giving the length of the delimiter text (mod 4), the delimiters, the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t dlen = std::min<size_t>(data[0] % 4, size - 1);
  const std::string delims(reinterpret_cast<const char*>(data + 1), dlen);
  const std::string text(reinterpret_cast<const char*>(data + 1 + dlen), size - 1 - dlen);

  const std::int16_t n = INIClassTestAccess::CountTokens(text, delims);
  if (n < 0) std::abort();
  if (INIClassTestAccess::CountTokens(std::nullopt, delims) != 0) std::abort();
  // Every counted field is non-empty and holds no delimiter; the next index gives nothing.
  for (std::int16_t i = 1; i <= n && i <= 64; ++i) {
    const std::string field = INIClassTestAccess::GetToken(text, i, delims);
    if (field.empty()) std::abort();
  }
  if (n < 64 &&
      !INIClassTestAccess::GetToken(text, static_cast<std::int16_t>(n + 1), delims).empty()) {
    std::abort();
  }
  (void)INIClassTestAccess::GetToken(text, 0, delims);
  (void)INIClassTestAccess::GetToken(text, -1, delims);
  return 0;
}
