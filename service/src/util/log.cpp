/*
 * Turns a level's name into its value and formats log lines for standard error, putting each
 * together whole before the write.
 */
#include "util/log.hpp"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace orv {

LogLevel log_level_named(std::string_view name) {
  if (name == "none") return LogLevel::none;
  if (name == "error") return LogLevel::error;
  if (name == "debug") return LogLevel::debug;
  return LogLevel::info;
}

void Log::line(LogLevel kind, const char* format, ...) const {
  if (!on(kind)) return;
  // One write per line, so that lines of several threads never interleave.
  char buf[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) return;
  std::string text;
  if (static_cast<size_t>(n) < sizeof buf) {
    text.assign(buf, static_cast<size_t>(n));
  } else {
    // vsnprintf returns the full length, say 3000, although buf holds only 1023 characters and the
    // terminator. The first pass used up args, so va_start runs again.
    text.resize(static_cast<size_t>(n));
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
  }
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace orv
