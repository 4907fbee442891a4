/*
 * Finds the last line of a text by first stripping trailing line ends and spaces, so "a\nb \r\n"
 * gives "b".
 */
#include "platform/process.h"

namespace tavrin::platform {

std::string LastLineOf(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  const size_t nl = text.find_last_of("\r\n");
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

}  // namespace tavrin::platform
