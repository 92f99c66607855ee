// The note text the notes benchmarks measure with: prose lines with quotes, so that the record's
// escaping has work to do, cut to the size asked for.
#pragma once

#include <cstddef>
#include <string>

namespace notes::bench {

inline std::string lorem_note(std::size_t size) {
  std::string text;
  text.reserve(size);
  while (text.size() < size) text += "Lorem ipsum dolor sit amet, \"quoted\"\n";
  text.resize(size);
  return text;
}

}  // namespace notes::bench
