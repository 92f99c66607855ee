#include "app/ui/screens/home_screen.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "app/auth/auth.h"
#include "app/notes/engine.h"
#include "app/notes/note_events.h"
#include "app/notes/notes_runtime.h"
#include "app/notes/persist.h"
#include "app/notes/rules.h"
#include "app/notes/sign_out.h"
#include "app/ui/app_options.h"
#include "app/ui/close_save.h"
#include "app/ui/screens/profile_page.h"
#include "app/ui/styles.h"
#include "app/ui/ui_state.h"
#include "core/boundary/log.h"
#include "core/boundary/style.h"
#include "lib/async/oneshot.h"
#include "lib/async/unbounded.h"
#include "lib/reactive/hooks.h"

namespace app {
namespace {

using EngineSignal = reactive::Signal<std::shared_ptr<notes::NotesEngine>>;
// Whether the text area shows a note the user may edit: the stored note as read, or the
// service's answer to a GET (NotesEngine::note_known), or, without a stored session, the
// screen's own text. Until then the text area is read-only and the sync item shows why.
using ShownSignal = reactive::Signal<bool>;

// What one mount of the screen shares between its listeners and tasks; touched only under the
// application lock (listeners and component tasks).
struct HomeShared {
  std::optional<async::UnboundedSender<notes::NoteEvent>> sender;
  bool engine_task_running = false;
  // Text was typed while no engine existed, over `seen_before_typing` (what the text area held
  // at the first such keystroke). The engine takes it as an edit only of that same text, once
  // it knows the note.
  bool typed_before_engine = false;
  reactive::SharedText seen_before_typing;
  bool signing_out = false;
};

struct HomeMount {
  std::shared_ptr<HomeShared> shared = std::make_shared<HomeShared>();
  bool started = false;
};

// Where the engine runs and what time it reads.
struct NotesSetup {
  std::string base_url;
  async::Spawner spawner;
  async::Clock* clock;
  const notes::WallClock* wall;
};

NotesSetup notes_setup(const AppOptions& options) {
  async::Spawner spawner = options.notes_runtime != nullptr ? options.notes_runtime->spawner()
                                                            : notes::notes_runtime().spawner();
  async::Clock* clock =
      options.monotonic_clock != nullptr ? options.monotonic_clock : &async::steady_clock();
  const notes::WallClock* wall =
      options.wall_clock != nullptr ? options.wall_clock : &notes::system_wall_clock();
  return NotesSetup{options.service_base_url, std::move(spawner), clock, wall};
}

async::Task<void> event_task(UIStateSignal state, EngineSignal engine, ShownSignal shown,
                             std::shared_ptr<HomeShared> shared,
                             async::UnboundedReceiver<notes::NoteEvent> events) {
  while (true) {
    auto next = co_await events.recv();
    if (!next.ok()) co_return;
    notes::NoteEvent event = std::move(next).value();
    if (const auto* status = std::get_if<std::uint8_t>(&event.value)) {
      const std::uint8_t s = *status;
      state.update([s](UIState& u) { u.sync_status = s; });
      continue;
    }
    auto& record = std::get<notes::NoteEvent::Record>(event.value);
    if (record.known && shared->typed_before_engine) {
      // The note has come for text typed before the engine existed: that text is an edit of
      // the note only when it was typed over this same text; otherwise the note is shown.
      shared->typed_before_engine = false;
      const auto e = engine.peek();
      if (e && record.record.content == shared->seen_before_typing.view()) {
        e->local_edit(state.peek().note_text.str());
        shown.set(true);
        continue;
      }
    }
    if (shown.peek() != record.known) shown.set(record.known);
    // A snapshot copied before the latest keystroke would put older text under the cursor.
    if (const auto e = engine.peek();
        e && !notes::record_is_current(record.generation, e->edit_generation())) {
      continue;
    }
    reactive::SharedText text(std::move(record.record.content));
    state.update([&text](UIState& u) { u.note_text = std::move(text); });
  }
}

async::Task<void> engine_task(UIStateSignal state, EngineSignal engine_signal, ShownSignal shown,
                              std::shared_ptr<HomeShared> shared, NotesSetup setup,
                              std::shared_ptr<core::KvStoreCapability> kv,
                              std::shared_ptr<core::HttpCapability> http) {
  shared->engine_task_running = true;
  notes::StoredSession stored = co_await notes::read_stored_session(kv);
  std::optional<auth::AuthSession>& session = stored.session;
  if (!session) {
    core::log_line("home: no session in KV; skipping engine construction");
    // An editor of its own text, unless the store could not be read: then a note may be there
    // that the screen cannot show.
    shown.set(!stored.read_failed);
    shared->engine_task_running = false;
    // Nothing is saved or synced without an engine: the sync item says so.
    state.update([](UIState& u) { u.sync_status = notes::kFailed; });
    co_return;
  }
  notes::LoadedNote loaded = co_await notes::load_note(kv, session->session);
  const bool known = loaded.found == notes::StoredNote::readable;
  // Text typed before the engine existed is an edit when it was typed over the note as loaded
  // (or, when the store held none, as the service answers); typed over anything else it would
  // replace a note the user never saw, so the note is shown in its place.
  const bool typed_over_loaded = known && shared->typed_before_engine &&
                                 loaded.record.content == shared->seen_before_typing.view();
  auto events = std::make_shared<notes::ChannelNoteEvents>(*shared->sender);
  if (!known) {
    // Nothing to edit until the service has answered: the text area turns read-only now, and
    // text typed without an engine stays on screen until the note comes.
    shown.set(false);
    if (!shared->typed_before_engine) events->record_changed(loaded.record, 0, false);
  } else {
    events->record_changed(loaded.record, 0, true);
  }
  auto engine = notes::NotesEngine::create(
      notes::NotesEngineParts{session->session, session->auth_token, setup.base_url, kv, http,
                              events, setup.spawner, setup.clock, setup.wall},
      std::move(loaded));
  setup.spawner.spawn(engine->initial_fetch());
  if (typed_over_loaded) engine->local_edit(state.peek().note_text.str());
  if (known) shared->typed_before_engine = false;
  engine_signal.set(engine);
  shared->engine_task_running = false;
}

async::Task<void> session_task(UIStateSignal state, std::shared_ptr<core::KvStoreCapability> kv) {
  std::optional<auth::AuthSession> session = co_await notes::stored_session(std::move(kv));
  if (!session) co_return;
  std::string code = std::move(session->session);
  state.update([&code](UIState& u) { u.session_code = std::move(code); });
}

async::Task<void> sync_task(std::shared_ptr<notes::NotesEngine> engine, async::Spawner spawner) {
  // The pass runs on the notes runtime; this task only waits for it.
  auto [done, finished] = async::oneshot<bool>();
  spawner.spawn([](std::shared_ptr<notes::NotesEngine> e,
                   async::OneshotSender<bool> tx) -> async::Task<void> {
    co_await e->sync_now();
    tx.send(true);
  }(std::move(engine), std::move(done)));
  (void)co_await std::move(finished);
}

// The sign-out's one write: the route and everything the signed-in screens showed.
void signed_out(UIStateSignal& state) {
  state.update([](UIState& u) {
    u.note_text = reactive::SharedText();
    u.session_code.clear();
    u.sync_status = notes::kIdle;
    u.copy_status = 0;
    u.code_input.clear();
    u.route = Route::login(LoginStep::Entry);
  });
}

async::Task<void> sign_out_task(UIStateSignal state, std::shared_ptr<HomeShared> shared,
                                std::shared_ptr<notes::NotesEngine> engine, NotesSetup setup,
                                std::shared_ptr<core::KvStoreCapability> kv,
                                std::shared_ptr<core::PresentationDispatcher> presentation) {
  std::optional<auth::AuthSession> session = co_await notes::stored_session(kv);
  if (!session) {
    const std::string line = "on_logout: no session \u2014 wiping auth and bouncing";
    core::log_line(line);
    co_await auth::logout(kv, presentation);
    shared->signing_out = false;
    signed_out(state);
    co_return;
  }
  bool sign_out = true;
  if (!engine) {
    // Without an engine the stored note is judged as stored: unsent edits (or a note that
    // cannot be read) are never deleted without the user's word.
    notes::LoadedNote loaded = co_await notes::load_note(kv, session->session);
    const bool at_risk = loaded.record.dirty || loaded.found == notes::StoredNote::unreadable ||
                         loaded.found == notes::StoredNote::read_failed;
    if (at_risk) {
      std::vector<core::DialogButton> buttons{
          core::DialogButton{core::DialogButtonId::cancel, std::string("Cancel")},
          core::DialogButton{core::DialogButtonId::destructive, std::string("Discard & sign out")}};
      std::string title = "Unsynced edits";
      std::string message = "Sign out and discard your unsynced edits?";
      auto answer = co_await presentation->present_dialog(
          core::PresentationGroup::auth, std::move(title), std::move(message), std::move(buttons));
      const auto* actioned =
          answer.ok() ? std::get_if<core::DialogResult::Actioned>(&answer.value().value) : nullptr;
      sign_out = actioned != nullptr && actioned->id == core::DialogButtonId::destructive;
    }
    if (sign_out) co_await notes::discard_note(kv, session->session);
  } else {
    auto [answer_tx, answer_rx] = async::oneshot<bool>();
    setup.spawner.spawn([](std::shared_ptr<notes::NotesEngine> e,
                           std::shared_ptr<core::PresentationDispatcher> p,
                           async::OneshotSender<bool> tx) -> async::Task<void> {
      tx.send(co_await notes::sign_out_flow(std::move(e), std::move(p)));
    }(engine, presentation, std::move(answer_tx)));
    auto answer = co_await std::move(answer_rx);
    sign_out = answer.ok() && answer.value();
  }
  if (!sign_out) {
    shared->signing_out = false;
    co_return;
  }
  co_await auth::logout(kv, presentation);
  shared->signing_out = false;
  signed_out(state);
}

flexbox::Style root_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.align_items = flexbox::AlignItems::Stretch;
  s.justify_content = flexbox::JustifyContent::FlexStart;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::percent(100);
  return s;
}

flexbox::Style toolbar_style() {
  flexbox::Style s;
  s.width = flexbox::Length::percent(100);
  s.height = flexbox::Length::points(0);
  return s;
}

flexbox::Style body_style() {
  flexbox::Style s;
  s.flex_direction = flexbox::FlexDirection::Column;
  s.align_items = flexbox::AlignItems::Stretch;
  s.justify_content = flexbox::JustifyContent::FlexStart;
  s.padding = flexbox::Edges<float>::all(24);
  s.column_gap = 0;
  s.row_gap = 8;
  s.flex_grow = 1;
  return s;
}

flexbox::Style text_style() {
  flexbox::Style s;
  s.flex_grow = 1;
  return s;
}

reactive::Attr placement(core::TopbarItemPlacement p) {
  return reactive::attr_value("placement", reactive::typed(p));
}
reactive::Attr kind(core::TopbarItemKind k) {
  return reactive::attr_value("kind", reactive::typed(std::move(k)));
}
reactive::Attr overflow(core::TopbarItemOverflow o) {
  return reactive::attr_value("overflow", reactive::typed(std::move(o)));
}
reactive::Attr role(core::TopbarItemRole r) {
  return reactive::attr_value("role", reactive::typed(r));
}

}  // namespace

reactive::Node HomeScreen() {
  auto state = reactive::consume_context<UIStateSignal>();
  auto kv = reactive::consume_context<std::shared_ptr<core::KvStoreCapability>>();
  auto http = reactive::consume_context<std::shared_ptr<core::HttpCapability>>();
  auto presentation = reactive::consume_context<std::shared_ptr<core::PresentationDispatcher>>();
  EngineSignal engine = reactive::use_signal([] { return std::shared_ptr<notes::NotesEngine>(); });
  ShownSignal shown = reactive::use_signal([] { return false; });
  const AppOptions options = reactive::consume_context<AppOptions>();

  std::weak_ptr<CloseSave> close_slot;
  if (auto slot = reactive::try_consume_context<std::shared_ptr<CloseSave>>()) close_slot = *slot;
  reactive::use_on_unmount([close_slot] {
    if (auto slot = close_slot.lock()) slot->save = nullptr;
  });

  // Mount hook: the event channel, the event task and the engine task, once per mount.
  HomeMount& mount = reactive::use_hook([] { return HomeMount{}; });
  std::shared_ptr<HomeShared> shared = mount.shared;
  if (!mount.started) {
    mount.started = true;
    auto [tx, rx] = async::unbounded<notes::NoteEvent>();
    shared->sender.emplace(std::move(tx));
    reactive::spawn(event_task(state, engine, shown, shared, std::move(rx)));
    reactive::spawn(engine_task(state, engine, shown, shared, notes_setup(options), kv, http));
    // Session hook.
    reactive::spawn(session_task(state, kv));
    // Closing a main window saves the note first.
    if (auto slot = close_slot.lock()) {
      slot->save = [engine, spawner = notes_setup(options).spawner]()
          -> std::optional<async::OneshotReceiver<bool>> {
        auto e = engine.peek();
        if (!e) return std::nullopt;
        auto [tx, rx] = async::oneshot<bool>();
        spawner.spawn([](std::shared_ptr<notes::NotesEngine> engine,
                         async::OneshotSender<bool> done) -> async::Task<void> {
          done.send(co_await engine->flush());
        }(std::move(e), std::move(tx)));
        return std::optional<async::OneshotReceiver<bool>>(std::move(rx));
      };
    }
  }

  const UIState& now = state.read();
  const bool note_shown = shown.read();
  // While the note is on its way (the store being read, the first GET in flight), the sync item
  // shows syncing; a failure shows as such ("Retry sync").
  const notes::SyncItem sync = notes::sync_item(
      !note_shown && now.sync_status == notes::kIdle ? notes::kSyncing : now.sync_status);
  const bool profile_open =
      std::holds_alternative<Route::Home>(now.route.value) &&
      std::get<Route::Home>(now.route.value).profile_open;

  auto on_note_input = [state, engine, shown, shared](reactive::Event& event) {
    // A read-only text area sends nothing; an input that comes all the same is no edit.
    if (!shown.peek()) return;
    // The engine keeps a copy of its own; the state and the text area's value share the
    // event's text.
    reactive::SharedText text = event.shared_text();
    if (auto e = engine.peek()) {
      e->local_edit(text.view());
    } else if (!shared->typed_before_engine) {
      shared->typed_before_engine = true;
      shared->seen_before_typing = state.peek().note_text;
    }
    state.update([&text](UIState& u) { u.note_text = std::move(text); });
  };
  auto on_sync = [state, engine, shown, shared, options, kv, http](reactive::Event&) {
    if (state.peek().sync_status == notes::kSyncing) {
      core::log_line("on_sync: already in flight, ignoring");
      return;
    }
    if (auto e = engine.peek()) {
      reactive::spawn(sync_task(e, notes_setup(options).spawner));
      return;
    }
    core::log_line("on_sync: engine not ready");
    if (!shared->engine_task_running) {
      reactive::spawn(engine_task(state, engine, shown, shared, notes_setup(options), kv, http));
    }
  };
  auto on_open_profile = [state](reactive::Event&) {
    state.update([](UIState& u) {
      u.copy_status = 0;
      u.route = Route::home(true);
    });
  };
  auto on_profile_close = [state](reactive::Event&) {
    state.update([](UIState& u) { u.route = Route::home(false); });
  };
  auto on_logout = [state, engine, shared, options, kv, presentation](reactive::Event&) {
    core::log_line("on_logout");
    if (shared->signing_out) {
      core::log_line("on_logout: a sign-out is already running, ignoring");
      return;
    }
    shared->signing_out = true;
    reactive::spawn(sign_out_task(state, shared, engine.peek(), notes_setup(options), kv,
                                  presentation));
  };

  using core::SurfaceColor;
  using core::TopbarItemOverflow;
  using core::TopbarItemPlacement;
  using core::TopbarItemRole;
  reactive::Node profile =
      profile_open
          ? reactive::el("desktopnativewindow",
                         {reactive::static_attr("title", "Profile"),
                          reactive::static_attr("parentwindowid", "home"),
                          reactive::attr("initialwidth", 520.0),
                          reactive::attr("initialheight", 640.0),
                          reactive::on("close", std::move(on_profile_close))},
                         {reactive::component(&ProfilePage, now.session_code)})
                .key("profile-window")
          : reactive::placeholder();
  return reactive::el(
      "nativeview",
      {layout(root_style()), macos_surface(SurfaceColor::primary),
       ios_surface(SurfaceColor::primary), reactive::static_attr("keyboardDismiss", "interactive")},
      {
          reactive::el("nativetopbar",
                       {layout(toolbar_style()), reactive::attr("desktopEmbedWindowControls", true)},
                       {
                           reactive::el("nativetopbaritem",
                                        {reactive::static_attr("testId", "home-sync"),
                                         placement(TopbarItemPlacement::leading),
                                         kind(core::TopbarItemKind::Button{sync.title}),
                                         overflow(TopbarItemOverflow::Pinned{}), role(sync.role),
                                         reactive::attr("disabled", sync.busy),
                                         reactive::attr("loading", sync.busy),
                                         reactive::on("activate", std::move(on_sync))}),
                           reactive::el("nativetopbaritem",
                                        {reactive::static_attr("testId", "home-profile"),
                                         placement(TopbarItemPlacement::trailing),
                                         kind(core::TopbarItemKind::Button{"Profile"}),
                                         overflow(TopbarItemOverflow::Pinned{}),
                                         role(TopbarItemRole::default_),
                                         reactive::on("activate", std::move(on_open_profile))}),
                           reactive::el("nativetopbaritem",
                                        {placement(TopbarItemPlacement::trailing),
                                         kind(core::TopbarItemKind::Separator{}),
                                         overflow(TopbarItemOverflow::Collapsible{0}),
                                         role(TopbarItemRole::default_)}),
                           reactive::el("nativetopbaritem",
                                        {reactive::static_attr("testId", "home-logout"),
                                         placement(TopbarItemPlacement::trailing),
                                         kind(core::TopbarItemKind::Button{"Logout"}),
                                         overflow(TopbarItemOverflow::Collapsible{0}),
                                         role(TopbarItemRole::destructive),
                                         reactive::on("activate", std::move(on_logout))}),
                       }),
          reactive::el("nativeview", {layout(body_style())},
                       {reactive::el("nativetextarea",
                                     {layout(text_style()), rounded(12),
                                      reactive::static_attr("keyboardDismiss", "interactive"),
                                      reactive::static_attr("placeholder", "Type something..."),
                                      reactive::attr("value", now.note_text),
                                      reactive::attr("readOnly", !note_shown),
                                      reactive::on("input", std::move(on_note_input))})}),
          std::move(profile),
      });
}

}  // namespace app
