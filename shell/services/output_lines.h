// Where the updater services print their failure lines ("[updater] ... failed: ..."): standard
// output in production, a capture in tests.
#pragma once

#include <functional>
#include <string_view>

namespace shell {

// Receives one whole line, newline included. Called from any thread; must not block for long.
using LineWriter = std::function<void(std::string_view line)>;

// Writes each line to standard output with one write, unbuffered, so that lines of different
// threads never interleave and none is lost when the process ends with _exit.
LineWriter standardOutputLines();

}  // namespace shell
