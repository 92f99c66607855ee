// UpdaterFixture: the updater's working context over the fake shell, in a fresh temporary
// root that stands in for the home folder (or, without one, the temporary folder), with
// helpers that script the fakes as a service, a download, an extraction and a move would act.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/boundary/testing/log_capture.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/capabilities/response_observers.h"
#include "core/capabilities/threaded_capabilities.h"
#include "core/testing/fake_shell.h"
#include "updater/hooks_internal.h"
#include "updater/locations.h"
#include "updater/orchestrator.h"
#include "updater/state.h"
#include "updater/testing/temp_root.h"

namespace updater::testing {

inline Version v(const char* text) { return Version::parse(text).value(); }

inline core::Bytes bytes_of(const std::string& text) { return core::Bytes(text.begin(), text.end()); }

// An updater event line as the log shows it: ev("check.start") is
// "[updater] event=updater.check.start".
inline std::string ev(const std::string& rest) { return "[updater] event=updater." + rest; }
// The journal line of the fixture's metadata request.
inline const std::string kMeta = "http_request GET https://svc.test/macos/artifact/latest.json";

class UpdaterFixture {
 public:
  explicit UpdaterFixture(bool with_home = true) {
    auto s = std::make_shared<UpdaterSettings>();
    s->base_url = "https://svc.test";
    s->installed_version = v("0.1.0.37");
    s->env.executable = root.path() + "/Applications/Velmorant.app/Contents/MacOS/Velmorant";
    if (with_home) {
      s->env.home = root.path() + "/home";
      std::filesystem::create_directories(*s->env.home);
    }
    s->env.temp_dir = root.path() + "/tmp";
    std::filesystem::create_directories(s->env.temp_dir);
    settings = s;
    rebuild();
  }

  // A new context over the same shell (after a test changed `settings`).
  void rebuild() {
    ctx = make_orchestrator(settings, caps.http, caps.kv, caps.updater, caps.signature,
                            caps.unzip);
  }

  static Capabilities capabilities_over(const core::FakeShell& shell,
                                        std::shared_ptr<core::ResponseObservers> observers) {
    Capabilities c;
    c.app = std::make_shared<core::FfiAppCapability>(shell.app);
    // The list is referred to, not owned: an observer in it holds the context, which holds
    // this capability, and owning the list from here would make a cycle that outlives the
    // test.
    std::shared_ptr<core::ResponseObservers> unowned(std::shared_ptr<void>(), observers.get());
    c.http = std::make_shared<core::FfiHttpCapability>(shell.http, std::move(unowned));
    c.kv = std::make_shared<core::FfiKvStoreCapability>(shell.kv);
    c.updater = std::make_shared<core::FfiUpdaterCapability>(shell.updater);
    c.signature = std::make_shared<core::FfiSignatureCapability>(shell.signature);
    c.unzip = std::make_shared<core::FfiUnzipCapability>(shell.unzip);
    return c;
  }

  UpdaterSettings& mutable_settings() { return const_cast<UpdaterSettings&>(*settings); }

  std::string staged() const { return staged_bundle_path(settings->env); }
  std::string download(const char* version) const {
    return download_path(settings->env, version);
  }

  // ---- Scripting the fakes ----

  void answer(std::uint16_t status, const std::string& body,
              std::vector<core::HttpHeader> headers = {}) {
    shell.http->answer_inline(core::HttpCallbackResponse{status, std::move(headers),
                                                         bytes_of(body)});
  }
  void serve_metadata(const std::string& version, const std::string& url = "/files/app.zip",
                      std::vector<core::HttpHeader> headers = {}) {
    answer(200,
           "{\"version\":\"" + version + "\",\"app_zip_url\":\"" + url +
               "\",\"signature_b64\":\"c2ln\"}",
           std::move(headers));
  }
  // The next download writes the archive for `version`, as the shell would.
  void download_writes(const char* version) {
    const std::string path = download(version);
    shell.updater->download_ok.push_fn([path] {
      std::ofstream(path) << "zip bytes";
      return true;
    });
  }
  // The next extraction leaves, in the folder it was given, a bundle whose version file holds
  // `version_file` (or whatever `shape` makes).
  void unzip_makes(const std::string& version_file,
                   std::function<void(const std::string& bundle)> shape = nullptr) {
    shell.unzip->verdict.push_fn([this, version_file, shape] {
      const std::string bundle = unpack_dir() + "/Velmorant.app";
      if (shape) {
        shape(bundle);
      } else {
        write_bundle(bundle, version_file);
      }
      return core::UnzipVerdict::ok;
    });
  }
  // The next move renames its source (the unpacked bundle) over the staged bundle.
  void move_renames() {
    shell.updater->move_ok.push_fn([this] {
      std::filesystem::remove_all(staged());
      std::filesystem::rename(unpack_dir() + "/Velmorant.app", staged());
      return true;
    });
  }

  static void write_bundle(const std::string& bundle, const std::string& version_file) {
    std::filesystem::create_directories(bundle + "/Contents/MacOS");
    std::filesystem::create_directories(bundle + "/Contents/Resources");
    const std::string exe = bundle + "/Contents/MacOS/Velmorant";
    std::ofstream(exe) << "#!/bin/sh\n";
    ::chmod(exe.c_str(), 0755);
    std::ofstream(bundle + "/Contents/Resources/version") << version_file;
  }

  // The private folder the check made for the extraction under way (the only ".unpack-").
  std::string unpack_dir() const {
    const std::string updates = cache_root(settings->env) + "/updates";
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(updates, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      if (it->path().filename().string().starts_with(".unpack-")) return it->path();
    }
    return {};
  }

  // ---- State ----

  void store_state(const UpdateState& state) {
    shell.kv->put(kStateKey, bytes_of(encode_state(state).value()));
  }
  std::optional<UpdateState> stored_state() const {
    const auto contents = shell.kv->contents();
    auto it = contents.find(kStateKey);
    if (it == contents.end()) return std::nullopt;
    return decode_state(std::string(it->second.begin(), it->second.end())).value();
  }

  // ---- What happened ----

  // The updater's event lines so far, without their newline.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& line : log.lines()) {
      if (line.starts_with("[updater]") || line.starts_with("[boot]")) {
        out.push_back(line.substr(0, line.size() - 1));
      }
    }
    return out;
  }
  // The shell calls so far, the root folder written "<root>" and unpack folders ".unpack-X".
  std::vector<std::string> calls() const {
    static const std::regex unpack("\\.unpack-[A-Za-z0-9]{6}");
    std::vector<std::string> out;
    for (std::string call : shell.calls()) {
      for (std::size_t at; (at = call.find(root.path())) != std::string::npos;) {
        call.replace(at, root.path().size(), "<root>");
      }
      out.push_back(std::regex_replace(call, unpack, ".unpack-X"));
    }
    return out;
  }

  TempRoot root;
  core::LogCapture log;
  core::FakeShell shell;
  std::shared_ptr<core::ResponseObservers> observers = std::make_shared<core::ResponseObservers>();
  Capabilities caps = capabilities_over(shell, observers);
  std::shared_ptr<const UpdaterSettings> settings;
  std::shared_ptr<UpdateOrchestrator> ctx;
};

}  // namespace updater::testing
