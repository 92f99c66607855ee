// Writes the corpus of hostile and edge-case zip archives that extract_test.cpp expects into
// the folder given as the only argument (normally zarnit-core/testdata/zip). The expected
// outcome of each archive is in the table of extract_test.cpp. Run it again after changing an
// archive here:
//   build/<dir>/zarnit-core/zarnit_make_hostile_corpus zarnit-core/testdata/zip
#include <zip.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "zarnit-core/testing/zip_maker.h"

using zarnit::testing::ZipMaker;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto path = [&](const char* name) { return dir + "/" + name; };
  try {
    // Names that are made safe.
    ZipMaker(path("dot_prefix.zip")).file("./App/file", "f").close();
    ZipMaker(path("double_slash.zip")).file("a//b", "b").close();
    // Names that leave the destination or name nothing; "first" comes before each.
    ZipMaker(path("parent_name.zip")).file("first", "1").file("../x", "x").close();
    ZipMaker(path("inner_parent.zip")).file("first", "1").file("a/../b", "b").close();
    ZipMaker(path("absolute_name.zip")).file("first", "1").file("/etc/x", "x").close();
    ZipMaker(path("dot_name.zip")).file("first", "1").file(".", "x").close();
    ZipMaker(path("dot_folder.zip")).file("first", "1").folder("./").close();

    // Links.
    ZipMaker(path("link_sibling.zip")).folder("App/").file("App/A/file", "a").link("App/Current", "A").close();
    ZipMaker(path("link_absolute.zip")).file("first", "1").link("L", "/etc").close();
    ZipMaker(path("link_climb.zip")).folder("App/").link("App/L", "../../x").close();
    ZipMaker(path("link_up_inside.zip")).file("lib/x", "x").link("App/Lib", "../lib/x").close();
    // A link to "." then a link through it that climbs out; and the same made in reverse
    // order, where the first link is judged before the one it passes through exists.
    ZipMaker(path("link_chain.zip")).link("L", ".").link("M", "L/../outside").close();
    ZipMaker(path("link_chain_reversed.zip")).link("M", "L/../outside").link("L", ".").close();
    ZipMaker(path("link_chain_deeper.zip"))
        .folder("d/").link("d/L", ".").link("N", "d/L/x/../../..").close();
    ZipMaker(path("link_target_nul.zip")).link("L", std::string("a\0b", 3)).close();
    ZipMaker(path("link_target_long.zip")).link("L", std::string(5000, 'a')).close();
    ZipMaker(path("link_target_not_utf8.zip")).link("L", "\xff\xfe").close();

    // Entries through a link folder.
    ZipMaker(path("file_under_link.zip")).folder("real/").link("L", "real").file("L/x", "x").close();
    ZipMaker(path("folder_under_link.zip")).folder("real/").link("L", "real").folder("L/sub/").close();

    // Contents and modes.
    ZipMaker(path("empty_file.zip")).file("empty", "").close();
    ZipMaker(path("modes.zip"))
        .folder("App/Contents/", 040755)
        .file("App/Contents/tool", "#!/bin/sh\n", 0100755)
        .file("App/Contents/plain", "p", 0)
        .file("App/Contents/setuid", "s", 0104755)
        .folder("ro/", 040555)
        .file("ro/inside", "i", 0100444)
        .raw("dos/readonly.txt", "r", 0, 0x01 | 0x20)
        .raw("dos/plain.txt", "p", 0, 0x20)
        .close();

    // Archives that cannot be read.
    std::ofstream(path("not_a_zip.zip")) << "this is plain text, not a zip archive\n";
    ZipMaker(path("crc_mismatch.zip"))
        .file("good", "g")
        .file("bad", "payload that will not match its CRC", 0100644, /*deflate=*/false)
        .close();
    zarnit::testing::corrupt_stored_content(path("crc_mismatch.zip"), "payload that");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
