// The shell's log line: "[velmorant] FILE:LINE MESSAGE" and a newline on standard error,
// where FILE is the last path component of the writing source file. Each line is built
// whole and written with one write, so lines from different threads never interleave.
//
// Messages are built by the caller; the format has no other placeholders. Secrets (session
// identifiers, tokens, typed or scanned codes, the note's text) never go into a message.
// Safe to call from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace shell {

void logLine(std::string_view file, int line, std::string_view message);

// Receives each complete line, newline included.
using ShellLogSink = std::function<void(std::string_view line)>;

// Replaces where lines go (tests capture them); an empty sink restores standard error.
// Returns the sink that was in place. The sink runs under the logger's lock and must not log.
ShellLogSink setShellLogSink(ShellLogSink sink);

// The last path component of `path`.
std::string_view fileNameOf(std::string_view path);

}  // namespace shell

#define SHELL_LOG(message) ::shell::logLine(__FILE__, __LINE__, (message))
