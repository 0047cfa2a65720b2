#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace bm::log {

enum class Level { Trace, Debug, Info, Warn, Error };

// One name=value pair written after an event's message.
struct Field {
  std::string_view name;
  std::string value;
};

// Installs the process-wide event logger: lines on standard output, events of
// level info and above whose target begins with "bm_core", terminal colours
// unless NO_COLOR is set to a non-empty value. Only the first call in the
// process takes effect; later calls change nothing.
void install();

// True once install() has run.
bool installed();

// Whether an event of this level and target passes the fixed filter
// "bm_core=info,bm_core_ffi=info".
bool enabled(Level level, std::string_view target);

// Writes one event line: "<RFC 3339 UTC with microseconds>Z  INFO target: message a=1 b=2".
// The target, the message and every field's name and value are escaped
// (log/escape.h), so an event is always one line without control characters
// of its own.
// Does nothing before install() or when the filter drops the event. Thread-safe.
// The line carries the time of the call; it is formatted and written to
// standard output by the logger's own thread (line_queue.h), in the order
// the events came, within a few milliseconds.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

// Returns once every line logged before the call is on standard output. Runs
// by itself when the process exits; a caller that ends the process otherwise
// (_Exit) calls it first.
void flush();

// Test seam: while a sink is set, every event that passes the filter goes to
// it as one line formatted without colour, instead of standard output, whether
// or not install() has run. An empty function restores standard output. The
// sink is called from whichever thread logs, possibly from several at once.
void set_line_sink(std::function<void(std::string_view line)> sink);

// Formats one line without writing it (colour as asked). Exposed for tests.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields, bool colour);

inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::Error, target, message, fields);
}

}  // namespace bm::log
