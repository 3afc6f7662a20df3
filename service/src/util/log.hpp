#pragma once
// The service's log: lines on standard error, each written only when the
// level given with --log-level lets its kind through.
#include <string_view>

namespace orv {

// In increasing detail: each level lets through its own lines and those above it.
enum class LogLevel { none = 0, error = 1, info = 2, debug = 3 };

// "none", "error", "info", "debug"; anything else is info.
LogLevel log_level_named(std::string_view name);

class Log {
 public:
  explicit Log(LogLevel level = LogLevel::info) : level_(level) {}
  // A level given as its number (settings that carry it as one).
  explicit Log(int level) : level_(static_cast<LogLevel>(level)) {}
  LogLevel level() const { return level_; }
  // Whether lines of this kind are written.
  bool on(LogLevel kind) const { return kind != LogLevel::none && level_ >= kind; }
  // One line, printf's way (the newline is added).
  void line(LogLevel kind, const char* format, ...) const __attribute__((format(printf, 3, 4)));

 private:
  LogLevel level_;
};

}  // namespace orv
