// log_line: the core's logger. Writes "[velmorant] {message}\n" to standard error as one
// line with one write. Callers format the message first; messages begin with the module or
// function that writes them ("kv::get auth_session"). Secrets never go into a message.
//
// Safe to call from any thread; lines never interleave.
#pragma once

#include <functional>
#include <string_view>

namespace core {

void log_line(std::string_view message);

// log_raw_line: writes `line` as it stands, followed by a newline, without the "[velmorant] "
// prefix: the updater's event lines and the boot line. One write, under the same lock and
// through the same sink as log_line, so the two kinds of line never interleave and a test's
// sink sees both. The caller escapes whatever it quotes from outside.
void log_raw_line(std::string_view line);

// Receives each complete line, prefix and newline included.
using LogSink = std::function<void(std::string_view line)>;

// Replaces where lines go (tests capture them); an empty sink restores standard error.
// Returns the sink that was in place (empty for standard error). The sink is called under the
// logger's lock, so it must not log itself.
LogSink set_log_sink(LogSink sink);

}  // namespace core
