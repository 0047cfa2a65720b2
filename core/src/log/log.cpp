#include "log/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "log/escape.h"

namespace bm::log {
namespace {

std::once_flag g_once;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_colour{true};
std::shared_ptr<spdlog::logger> g_logger;
std::atomic<bool> g_has_sink{false};
std::mutex g_sink_mutex;
std::function<void(std::string_view)> g_sink;

constexpr const char* kReset = "\x1b[0m";
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kItalic = "\x1b[3m";

const char* level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  return "";
}

const char* level_colour(Level level) {
  switch (level) {
    case Level::Trace:
      return "\x1b[35m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Error:
      return "\x1b[31m";
  }
  return "";
}

std::string now_text() {
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::time_point_cast<std::chrono::seconds>(now);
  auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now - secs).count();
  std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros));
  return buf;
}

}  // namespace

bool enabled(Level level, std::string_view target) {
  return level >= Level::Info && target.starts_with("bm_core");
}

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour) {
  std::string line;
  line.reserve(64 + target.size() + message.size());
  if (colour) line += kDim;
  line += now_text();
  if (colour) line += kReset;
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_name(level);
  if (colour) line += kReset;
  line += ' ';
  if (colour) line += kDim;
  append_escaped(line, target);
  line += ':';
  if (colour) line += kReset;
  line += ' ';
  append_escaped(line, message);
  for (const Field& f : fields) {
    line += ' ';
    if (colour) line += kItalic;
    append_escaped(line, f.name);
    if (colour) {
      line += kReset;
      line += kDim;
    }
    line += '=';
    if (colour) line += kReset;
    append_escaped(line, f.value);
  }
  return line;
}

void install() {
  std::call_once(g_once, [] {
    const char* no_colour = std::getenv("NO_COLOR");
    g_colour = !(no_colour != nullptr && no_colour[0] != '\0');
    auto sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    g_logger = std::make_shared<spdlog::logger>("bm_core", std::move(sink));
    g_logger->set_pattern("%v");
    g_logger->set_level(spdlog::level::info);
    g_logger->flush_on(spdlog::level::trace);
    g_installed = true;
  });
}

bool installed() { return g_installed.load(); }

void set_line_sink(std::function<void(std::string_view line)> sink) {
  std::lock_guard g(g_sink_mutex);
  g_sink = std::move(sink);
  g_has_sink.store(static_cast<bool>(g_sink), std::memory_order_release);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  if (g_has_sink.load(std::memory_order_acquire) && enabled(level, target)) {
    std::string line = format_line(level, target, message, fields, false);
    std::lock_guard g(g_sink_mutex);
    if (g_sink) {
      g_sink(line);
      return;
    }
  }
  if (!g_installed.load(std::memory_order_acquire) || !enabled(level, target)) return;
  std::string line = format_line(level, target, message, fields, g_colour.load());
  g_logger->log(spdlog::level::info, spdlog::string_view_t(line));
}

}  // namespace bm::log
