/*
 * Fakes of each shell callback, built around one shared CallJournal. Every operation begins with
 * FakeBase::enter, which records the call's text and thread and then waits on a Gate if one is
 * set; the Scope it returns marks the call as returned when the operation ends. Results come from
 * each fake's scripted values, taken one per call with next(), and state is kept under each fake's
 * own mutex. The HTTP and dialog fakes can answer inside the call, from a thread they start and
 * later join, or not until the test answers. FakeShell builds every fake on one journal and hands
 * them out as ShellCallbacks.
 */
#include "core/testing/fake_shell.h"

#include <cassert>

namespace core {

namespace {

// Gives the two known groups by name; any other value becomes "group" followed by its number, so
// the call text stays readable.
std::string group_name(PresentationGroup group) {
  switch (group) {
    case PresentationGroup::appMenu:
      return "appMenu";
    case PresentationGroup::auth:
      return "auth";
  }
  return "group" + std::to_string(static_cast<int>(group));
}

std::string flag(bool on) { return on ? "true" : "false"; }

// Puts a space before each argument, giving "spawn_detached path a b"; no arguments give an empty
// string.
std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += " " + a;
  return out;
}

// Joins the answering threads a fake started. The last handle to a fake may be released on one
// of them (an answer can drop the last handle to whatever holds the fake); that thread is only
// finishing its answer and owns what it touches, so it is detached instead.
void join_all(std::vector<std::thread>& threads) {
  for (auto& t : threads) {
    if (!t.joinable()) continue;
    // Joining the current thread would throw std::system_error, so that one thread is detached.
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();
    } else {
      t.join();
    }
  }
}

}  // namespace

// ---- FakeBase ----

void FakeBase::hold_calls_on(std::shared_ptr<Gate> gate) {
  // Holds the calls that enter after this; a call already waiting keeps the gate it copied.
  std::lock_guard lock(gate_mutex_);
  gate_ = std::move(gate);
}

// The call is recorded before the gate, so wait_for_calls sees a held call as begun, and
// in_progress counts it until the returned Scope is destroyed. The gate is copied out under the
// lock, so hold_calls_on and other calls never wait behind a held one.
CallJournal::Scope FakeBase::enter(std::string call) {
  CallJournal::Scope scope = journal_->enter(std::move(call));
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(gate_mutex_);
    gate = gate_;
  }
  if (gate) gate->wait();
  return scope;
}

// ---- App, render ----

void FakeApp::quit() { auto call = enter("quit"); }

// The journal text gives the size and the settled flag, e.g. "process_batch 4 true"; the batch is
// stored only after any gate lets the call through.
void FakeRender::process_batch(std::vector<RenderCommand> commands, bool settled) {
  auto call = enter("process_batch " + std::to_string(commands.size()) + " " + flag(settled));
  std::lock_guard lock(mutex_);
  batches_.push_back(std::move(commands));
}

std::vector<std::vector<RenderCommand>> FakeRender::batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

// ---- HTTP ----

FakeHttp::~FakeHttp() { join_all(answering_); }

// Script entries are used one per request, in order; once they run out, requests are left pending
// for complete().
void FakeHttp::answer_inline(HttpCallbackResponse response) {
  std::lock_guard lock(mutex_);
  script_.push_back(Scripted{Answer::inside_call, std::move(response)});
}

void FakeHttp::answer_from_thread(HttpCallbackResponse response) {
  std::lock_guard lock(mutex_);
  script_.push_back(Scripted{Answer::from_thread, std::move(response)});
}

void FakeHttp::drop_next() {
  std::lock_guard lock(mutex_);
  script_.push_back(Scripted{Answer::drop, {}});
}

// index counts every request. A scripted request holds an empty slot, so the assert rejects it as
// well as a request already completed. The completion is moved out and run after the lock is
// released.
void FakeHttp::complete(std::size_t index, HttpCallbackResponse response) {
  HttpCompletion done;
  {
    std::lock_guard lock(mutex_);
    assert(index < pending_.size() && pending_[index] && "no such pending request");
    done = std::move(pending_[index]);
  }
  done(std::move(response));
}

std::vector<HttpCall> FakeHttp::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t FakeHttp::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

void FakeHttp::http_request(std::string method, std::string url, std::vector<HttpHeader> headers,
                            Bytes body, HttpCompletion done) {
  auto call = enter("http_request " + method + " " + url);
  std::optional<Scripted> scripted;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(HttpCall{std::move(method), std::move(url), std::move(headers),
                                 std::move(body)});
    // A scripted request keeps an empty pending slot, so pending indices match the order of
    // requests().
    if (script_next_ < script_.size()) {
      scripted = std::move(script_[script_next_++]);
      pending_.emplace_back();
    } else {
      pending_.push_back(std::move(done));
      return;
    }
  }
  switch (scripted->answer) {
    case Answer::inside_call:
      // Answered before http_request returns.
      done(std::move(scripted->response));
      break;
    case Answer::from_thread: {
      // The thread is kept in answering_ and joined when the fake is destroyed.
      std::thread t([done = std::move(done), response = std::move(scripted->response)]() mutable {
        done(std::move(response));
      });
      std::lock_guard lock(mutex_);
      answering_.push_back(std::move(t));
      break;
    }
    case Answer::drop: {
      // The completion is destroyed at the end of this case without being called.
      HttpCompletion dropped = std::move(done);
      break;
    }
  }
}

// ---- Key-value store ----

bool FakeKvStore::kv_get(const std::string& key, std::optional<Bytes>& value) {
  auto call = enter("kv_get " + key);
  // Cleared first, so a failure or a missing key leaves no value.
  value.reset();
  // get_ok decides a failure before the key is looked at. An unreadable key also fails, while a
  // missing one succeeds with no value.
  if (!get_ok.next()) return false;
  std::lock_guard lock(mutex_);
  if (unreadable_.contains(key)) return false;
  auto it = values_.find(key);
  if (it != values_.end()) value = it->second;
  return true;
}

void FakeKvStore::set_unreadable(const std::string& key, bool unreadable) {
  std::lock_guard lock(mutex_);
  if (unreadable) {
    unreadable_.insert(key);
  } else {
    unreadable_.erase(key);
  }
}

bool FakeKvStore::kv_set(const std::string& key, const Bytes& value) {
  auto call = enter("kv_set " + key);
  // A failed write leaves the stored value as it was.
  if (!set_ok.next()) return false;
  std::lock_guard lock(mutex_);
  values_[key] = value;
  return true;
}

bool FakeKvStore::kv_delete(const std::string& key) {
  auto call = enter("kv_delete " + key);
  // Deleting a key that is not there still succeeds when delete_ok allows it.
  if (!delete_ok.next()) return false;
  std::lock_guard lock(mutex_);
  values_.erase(key);
  return true;
}

// Seeds a value with no journal entry and no gate.
void FakeKvStore::put(const std::string& key, Bytes value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

std::map<std::string, Bytes> FakeKvStore::contents() const {
  std::lock_guard lock(mutex_);
  return values_;
}

// ---- Clipboard ----

bool FakeClipboard::clipboard_write_text(const std::string& text) {
  // The text goes into the journal either way. It is stored only when accepts.next() is true, so a
  // refused write keeps the previous text.
  auto call = enter("clipboard_write_text " + text);
  const bool took = accepts.next();
  if (took) {
    std::lock_guard lock(mutex_);
    text_ = text;
  }
  return took;
}

std::optional<std::string> FakeClipboard::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

// ---- Presentation ----

FakePresentation::~FakePresentation() { join_all(answering_); }

void FakePresentation::set_resolver(DialogResolver resolver) {
  std::lock_guard lock(mutex_);
  resolver_ = std::move(resolver);
}

// Scripted answers are used one per present_dialog call, in order; this one is given inside the
// call.
void FakePresentation::answer_next(DialogResult result) {
  std::lock_guard lock(mutex_);
  script_.push_back(Scripted{false, std::move(result)});
}

void FakePresentation::answer_next_from_thread(DialogResult result) {
  std::lock_guard lock(mutex_);
  script_.push_back(Scripted{true, std::move(result)});
}

// Answers a dialog by its token through the current resolver, for dialogs that were left
// unscripted.
void FakePresentation::answer(std::uint64_t token, DialogResult result) {
  DialogResolver resolve = resolver();
  assert(resolve && "set_resolver first");
  resolve(token, std::move(result));
}

// When on, each dismiss_dialog resolves its token with Cancelled.
void FakePresentation::report_dismissals(bool on) {
  std::lock_guard lock(mutex_);
  report_dismissals_ = on;
}

DialogResolver FakePresentation::resolver() const {
  std::lock_guard lock(mutex_);
  return resolver_;
}

std::vector<PresentedDialog> FakePresentation::presented() const {
  std::lock_guard lock(mutex_);
  return presented_;
}

std::vector<std::uint64_t> FakePresentation::dismissed() const {
  std::lock_guard lock(mutex_);
  return dismissed_;
}

std::vector<std::pair<PresentationGroup, std::vector<AppMenuGroup>>> FakePresentation::menus()
    const {
  std::lock_guard lock(mutex_);
  return menus_;
}

void FakePresentation::present_dialog(std::uint64_t token, PresentationGroup group,
                                      const std::string& title, const std::string& message,
                                      const std::vector<DialogButton>& buttons) {
  auto call = enter("present_dialog " + std::to_string(token) + " " + group_name(group) + " " +
                    title);
  std::optional<Scripted> scripted;
  DialogResolver resolve;
  {
    std::lock_guard lock(mutex_);
    // Every dialog is recorded, scripted or not; the resolver is copied under the lock and called
    // after it is released.
    presented_.push_back(PresentedDialog{token, group, title, message, buttons});
    if (script_next_ < script_.size()) scripted = script_[script_next_++];
    resolve = resolver_;
  }
  // With no script left, the dialog waits for answer().
  if (!scripted) return;
  assert(resolve && "set_resolver before scripting answers");
  if (!scripted->from_thread) {
    resolve(token, scripted->result);
    return;
  }
  // The thread is kept for the destructor to join.
  std::thread t([resolve, token, result = scripted->result] { resolve(token, result); });
  std::lock_guard lock(mutex_);
  answering_.push_back(std::move(t));
}

void FakePresentation::dismiss_dialog(std::uint64_t token) {
  auto call = enter("dismiss_dialog " + std::to_string(token));
  DialogResolver resolve;
  {
    std::lock_guard lock(mutex_);
    dismissed_.push_back(token);
    if (report_dismissals_) resolve = resolver_;
  }
  // Called outside the lock, as present_dialog calls its resolver.
  if (resolve) resolve(token, DialogResult::Cancelled{});
}

void FakePresentation::set_menus(PresentationGroup group, const std::vector<AppMenuGroup>& menus) {
  // Every call is appended, so menus() keeps each set, not just the latest.
  auto call = enter("set_menus " + group_name(group) + " " + std::to_string(menus.size()));
  std::lock_guard lock(mutex_);
  menus_.emplace_back(group, menus);
}

// ---- Cameras ----

CameraPermissionStatus FakeCameraPermission::current_status() {
  auto call = enter("current_status");
  // Each getter of this kind returns its script's next value, one per call.
  return status.next();
}

CameraPermissionStatus FakeCameraPermission::request_access() {
  auto call = enter("request_access");
  return access.next();
}

void FakeCameraPermission::open_settings() { auto call = enter("open_settings"); }

std::vector<CameraDeviceInfo> FakeCameraEnumeration::list_cameras() {
  auto call = enter("list_cameras");
  return cameras.next();
}

std::optional<std::string> FakeCameraEnumeration::main_camera_id() {
  auto call = enter("main_camera_id");
  return main_id.next();
}

void FakeCameraEnumeration::manage_device_list_listener(bool enable) {
  // Listener switches are only recorded, with their flag.
  auto call = enter("manage_device_list_listener " + flag(enable));
}

// ---- Desktop ----

ScreenInfo FakeDesktop::list_all_screens() {
  auto call = enter("list_all_screens");
  // Each call takes the next queued report, so successive fetches can see different screens.
  return screens.next();
}

void FakeDesktop::manage_screen_changes_listener(bool enable) {
  auto call = enter("manage_screen_changes_listener " + flag(enable));
}

// ---- Updater ----

bool FakeUpdater::download_file(const std::string& url, const std::string& dest_path) {
  auto call = enter("download_file " + url + " " + dest_path);
  return download_ok.next();
}

bool FakeUpdater::fs_move(const std::string& from, const std::string& to) {
  auto call = enter("fs_move " + from + " " + to);
  return move_ok.next();
}

bool FakeUpdater::fs_copy_dir(const std::string& from, const std::string& to) {
  auto call = enter("fs_copy_dir " + from + " " + to);
  return copy_ok.next();
}

bool FakeUpdater::fs_remove(const std::string& path) {
  auto call = enter("fs_remove " + path);
  return remove_ok.next();
}

bool FakeUpdater::spawn_detached(const std::string& path, const std::vector<std::string>& args) {
  auto call = enter("spawn_detached " + path + joined(args));
  return spawn_ok.next();
}

std::int32_t FakeUpdater::spawn_and_wait(const std::string& path,
                                         const std::vector<std::string>& args,
                                         std::uint32_t timeout_ms) {
  // The timeout is part of the call text, so tests can check it.
  auto call = enter("spawn_and_wait " + path + joined(args) + " " + std::to_string(timeout_ms));
  return exit_status.next();
}

bool FakeUpdater::wait_for_pid_exit(std::uint32_t pid) {
  auto call = enter("wait_for_pid_exit " + std::to_string(pid));
  return wait_ok.next();
}

bool FakeUpdater::can_replace(const std::string& bundle_path) {
  auto call = enter("can_replace " + bundle_path);
  return replaceable.next();
}

// ---- Signature, unzip ----

SignatureVerdict FakeSignature::verify(const std::string& artifact_path,
                                       const std::string& signature_b64) {
  auto call = enter("verify " + artifact_path + " " + signature_b64);
  return verdict.next();
}

UnzipVerdict FakeUnzip::unzip(const std::string& src_zip, const std::string& dest_dir) {
  auto call = enter("unzip " + src_zip + " " + dest_dir);
  return verdict.next();
}

// ---- The whole shell ----

FakeShell::FakeShell()
    : journal(std::make_shared<CallJournal>()),
      app(std::make_shared<FakeApp>(journal)),
      render(std::make_shared<FakeRender>(journal)),
      http(std::make_shared<FakeHttp>(journal)),
      kv(std::make_shared<FakeKvStore>(journal)),
      clipboard(std::make_shared<FakeClipboard>(journal)),
      presentation(std::make_shared<FakePresentation>(journal)),
      camera_permission(std::make_shared<FakeCameraPermission>(journal)),
      camera_enumeration(std::make_shared<FakeCameraEnumeration>(journal)),
      desktop(std::make_shared<FakeDesktop>(journal)),
      updater(std::make_shared<FakeUpdater>(journal)),
      signature(std::make_shared<FakeSignature>(journal)),
      unzip(std::make_shared<FakeUnzip>(journal)) {}

ShellCallbacks FakeShell::callbacks() const {
  // The callbacks hold the same fake objects as FakeShell, so a test can keep reading them after
  // handing the callbacks over. A test may also clear one field before starting, as is done with
  // desktop.
  return ShellCallbacks{
      .app = app,
      .render = render,
      .http = http,
      .kv_store = kv,
      .clipboard = clipboard,
      .presentation = presentation,
      .camera_permission = camera_permission,
      .camera_enumeration = camera_enumeration,
      .desktop = desktop,
      .updater = updater,
      .signature = signature,
      .unzip = unzip,
  };
}

}  // namespace core
