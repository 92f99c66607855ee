// The fake shell: in-memory implementations of the twelve callback interfaces, for the tests
// of the core and of everything built on it.
//
// Every fake records each call in a CallJournal shared by the whole FakeShell (operation and
// arguments as text, and the calling thread), answers from a Script or from its in-memory
// state, and can hold its calls on a Gate so that a test decides when they return. HTTP
// requests and dialogs can be answered synchronously from inside the call, from another thread,
// or later by the test. Like the real shell, every fake accepts calls from any thread.
//
// The fakes print the arguments in full, keys and texts included: they are test doubles, and
// nothing they record reaches a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/boundary/callbacks.h"
#include "core/testing/call_journal.h"
#include "core/testing/gate.h"
#include "core/testing/script.h"

namespace core {

// What every fake shares: the journal and an optional gate.
class FakeBase {
 public:
  explicit FakeBase(std::shared_ptr<CallJournal> journal) : journal_(std::move(journal)) {}

  // From now on every call of this fake, once recorded, waits until `gate` opens (null: none).
  void hold_calls_on(std::shared_ptr<Gate> gate);
  CallJournal& journal() const { return *journal_; }

 protected:
  // Records the call, then waits on the gate if there is one. The call counts as returned
  // when the scope ends.
  CallJournal::Scope enter(std::string call);

 private:
  std::shared_ptr<CallJournal> journal_;
  std::mutex gate_mutex_;  // guards gate_
  std::shared_ptr<Gate> gate_;
};

class FakeApp final : public AppCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  void quit() override;
};

class FakeRender final : public RenderCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  void process_batch(std::vector<RenderCommand> commands, bool settled) override;
  std::vector<std::vector<RenderCommand>> batches() const;

 private:
  mutable std::mutex mutex_;  // guards batches_
  std::vector<std::vector<RenderCommand>> batches_;
};

// One request as the shell received it.
struct HttpCall {
  std::string method;
  std::string url;
  std::vector<HttpHeader> headers;
  Bytes body;

  bool operator==(const HttpCall&) const = default;
};

// Requests are answered in order from the script; a request with no scripted answer stays
// pending until the test calls complete() (from any thread) for it.
class FakeHttp final : public HttpCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  ~FakeHttp() override;  // joins the answering threads it started

  // The next unanswered request gets `response` before http_request returns.
  void answer_inline(HttpCallbackResponse response);
  // The next unanswered request gets `response` from a new thread.
  void answer_from_thread(HttpCallbackResponse response);
  // The next request's completion is destroyed without being called (a lost exchange).
  void drop_next();

  // Answers the pending request number `index` (0 for the first request ever made). Any
  // thread. A request that was already answered is a test bug.
  void complete(std::size_t index, HttpCallbackResponse response);
  std::vector<HttpCall> requests() const;
  // The number of requests made so far, without copying them.
  std::size_t request_count() const;

  void http_request(std::string method, std::string url, std::vector<HttpHeader> headers,
                    Bytes body, HttpCompletion done) override;

 private:
  enum class Answer { inside_call, from_thread, drop };
  struct Scripted {
    Answer answer;
    HttpCallbackResponse response;
  };

  mutable std::mutex mutex_;  // guards everything below; never held while a completion runs
  std::vector<Scripted> script_;  // consumed from the front
  std::size_t script_next_ = 0;
  std::vector<HttpCall> requests_;
  std::vector<HttpCompletion> pending_;  // one per request; empty once answered
  std::vector<std::thread> answering_;
};

// A map in memory. Each operation first takes its scripted answer (default: true); a false
// answer is a store that could not be read or written, and leaves the map unchanged.
class FakeKvStore final : public KvStoreCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  bool kv_get(const std::string& key, std::optional<Bytes>& value) override;
  bool kv_set(const std::string& key, const Bytes& value) override;
  bool kv_delete(const std::string& key) override;

  Script<bool> get_ok{true};
  Script<bool> set_ok{true};
  Script<bool> delete_ok{true};

  // Seeds or reads the store without recording a call.
  void put(const std::string& key, Bytes value);
  // While set, every get of `key` fails (after its scripted answer): a store that cannot read
  // that one value.
  void set_unreadable(const std::string& key, bool unreadable);
  std::map<std::string, Bytes> contents() const;

 private:
  mutable std::mutex mutex_;  // guards values_ and unreadable_
  std::map<std::string, Bytes> values_;
  std::set<std::string> unreadable_;
};

class FakeClipboard final : public ClipboardCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  bool clipboard_write_text(const std::string& text) override;
  // Whether the clipboard takes each text (default: it does).
  Script<bool> accepts{true};
  std::optional<std::string> text() const;

 private:
  mutable std::mutex mutex_;  // guards text_
  std::optional<std::string> text_;
};

struct PresentedDialog {
  std::uint64_t token = 0;
  PresentationGroup group = PresentationGroup::appMenu;
  std::string title;
  std::string message;
  std::vector<DialogButton> buttons;

  bool operator==(const PresentedDialog&) const = default;
};

// Where the fake sends a dialog's answer: in the program, the core's notify_dialog_resolved.
using DialogResolver = std::function<void(std::uint64_t token, DialogResult result)>;

// Dialogs stay open until answered: by a scripted answer (inside the call or from a new
// thread), by answer() from the test, or, with report_dismissals on, by dismiss_dialog.
class FakePresentation final : public PresentationCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  ~FakePresentation() override;  // joins the answering threads it started

  void set_resolver(DialogResolver resolver);
  // The next dialog shown is answered with `result` before present_dialog returns.
  void answer_next(DialogResult result);
  // The next dialog shown is answered with `result` from a new thread.
  void answer_next_from_thread(DialogResult result);
  // Answers the dialog `token` now, on the calling thread.
  void answer(std::uint64_t token, DialogResult result);
  // As the real shell does after closing a dismissed dialog, dismiss_dialog then reports the
  // dialog as cancelled (here inside the call).
  void report_dismissals(bool on);

  std::vector<PresentedDialog> presented() const;
  std::vector<std::uint64_t> dismissed() const;
  std::vector<std::pair<PresentationGroup, std::vector<AppMenuGroup>>> menus() const;

  void present_dialog(std::uint64_t token, PresentationGroup group, const std::string& title,
                      const std::string& message,
                      const std::vector<DialogButton>& buttons) override;
  void dismiss_dialog(std::uint64_t token) override;
  void set_menus(PresentationGroup group, const std::vector<AppMenuGroup>& menus) override;

 private:
  struct Scripted {
    bool from_thread = false;
    DialogResult result;
  };
  DialogResolver resolver() const;

  mutable std::mutex mutex_;  // guards everything below; never held while the resolver runs
  DialogResolver resolver_;
  std::vector<Scripted> script_;
  std::size_t script_next_ = 0;
  bool report_dismissals_ = false;
  std::vector<PresentedDialog> presented_;
  std::vector<std::uint64_t> dismissed_;
  std::vector<std::pair<PresentationGroup, std::vector<AppMenuGroup>>> menus_;
  std::vector<std::thread> answering_;
};

class FakeCameraPermission final : public CameraPermissionCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  CameraPermissionStatus current_status() override;
  CameraPermissionStatus request_access() override;
  void open_settings() override;

  Script<CameraPermissionStatus> status{CameraPermissionStatus::notYetAsked};
  Script<CameraPermissionStatus> access{CameraPermissionStatus::granted};
};

class FakeCameraEnumeration final : public CameraEnumerationCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  std::vector<CameraDeviceInfo> list_cameras() override;
  std::optional<std::string> main_camera_id() override;
  void manage_device_list_listener(bool enable) override;

  Script<std::vector<CameraDeviceInfo>> cameras;
  Script<std::optional<std::string>> main_id;
};

class FakeDesktop final : public DesktopCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  ScreenInfo list_all_screens() override;
  void manage_screen_changes_listener(bool enable) override;

  Script<ScreenInfo> screens;
};

// Touches no file and starts no process: each operation records its call and answers from its
// script (default: done).
class FakeUpdater final : public UpdaterCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  bool download_file(const std::string& url, const std::string& dest_path) override;
  bool fs_move(const std::string& from, const std::string& to) override;
  bool fs_copy_dir(const std::string& from, const std::string& to) override;
  bool fs_remove(const std::string& path) override;
  bool spawn_detached(const std::string& path, const std::vector<std::string>& args) override;
  std::int32_t spawn_and_wait(const std::string& path, const std::vector<std::string>& args,
                              std::uint32_t timeout_ms) override;
  bool wait_for_pid_exit(std::uint32_t pid) override;
  bool can_replace(const std::string& bundle_path) override;

  Script<bool> download_ok{true};
  Script<bool> move_ok{true};
  Script<bool> copy_ok{true};
  Script<bool> remove_ok{true};
  Script<bool> spawn_ok{true};
  Script<std::int32_t> exit_status{0};
  Script<bool> wait_ok{true};
  Script<bool> replaceable{true};
};

class FakeSignature final : public SignatureCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  SignatureVerdict verify(const std::string& artifact_path,
                          const std::string& signature_b64) override;
  Script<SignatureVerdict> verdict{SignatureVerdict::valid};
};

class FakeUnzip final : public UnzipCallback, public FakeBase {
 public:
  using FakeBase::FakeBase;
  UnzipVerdict unzip(const std::string& src_zip, const std::string& dest_dir) override;
  Script<UnzipVerdict> verdict{UnzipVerdict::ok};
};

// One of each fake, sharing one journal. Hand the members (or callbacks()) to whatever takes
// the shell's callback objects.
struct FakeShell {
  FakeShell();

  std::shared_ptr<CallJournal> journal;
  std::shared_ptr<FakeApp> app;
  std::shared_ptr<FakeRender> render;
  std::shared_ptr<FakeHttp> http;
  std::shared_ptr<FakeKvStore> kv;
  std::shared_ptr<FakeClipboard> clipboard;
  std::shared_ptr<FakePresentation> presentation;
  std::shared_ptr<FakeCameraPermission> camera_permission;
  std::shared_ptr<FakeCameraEnumeration> camera_enumeration;
  std::shared_ptr<FakeDesktop> desktop;
  std::shared_ptr<FakeUpdater> updater;
  std::shared_ptr<FakeSignature> signature;
  std::shared_ptr<FakeUnzip> unzip;

  std::vector<std::string> calls() const { return journal->calls(); }

  // The fakes as the handles that Core::start takes.
  ShellCallbacks callbacks() const;
};

}  // namespace core
