// velmorant_make_release --bundle <Velmorant.app> --key <private key PEM> --out <release folder>
//                        [--url <absolute archive URL>]
// Packs and signs a release for the local service; prints the version and the archive's path.
#include <cstdio>
#include <string>
#include <string_view>

#include "devservice/make_release.h"

int main(int argc, char** argv) {
  devservice::ReleaseOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    const std::string value = argv[i + 1];
    if (flag == "--bundle") {
      options.bundle = value;
    } else if (flag == "--key") {
      options.private_key = value;
    } else if (flag == "--out") {
      options.out_dir = value;
    } else if (flag == "--url") {
      options.archive_url = value;
    } else {
      std::fprintf(stderr, "velmorant_make_release: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (argc % 2 != 1 || options.bundle.empty() || options.private_key.empty() ||
      options.out_dir.empty()) {
    std::fprintf(stderr,
                 "usage: velmorant_make_release --bundle <Velmorant.app> --key <private.pem> "
                 "--out <release folder> [--url <absolute archive URL>]\n");
    return 2;
  }
  auto release = devservice::make_release(options);
  if (!release.ok()) {
    std::fprintf(stderr, "velmorant_make_release: %s\n", release.error().c_str());
    return 1;
  }
  std::printf("%s %s\n", release.value().version.c_str(), release.value().archive_path.c_str());
  return 0;
}
