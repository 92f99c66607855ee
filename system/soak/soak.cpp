/*
 * Runs one seeded soak of the notes engine: a `Run` drives two `Device`s against one shared
 * in-process notes service, all on one manual clock, with every random choice drawn from one
 * generator seeded by the seed. Each step heals a failing store, performs one random action
 * (typing, time passing, a sync, a fault, a crash, a quit or a store failure), then checks both
 * devices for a quiet point and for the order of the PUTs the service stored. A device's store,
 * journal and HTTP path outlive its lives, while `start` and `stop` build and tear down its
 * timers, executor, engine and screen. Every logged line is folded into a digest, so replaying a
 * seed can be compared by digest alone. `run_seed` wraps one run with a silent log sink, `add`
 * merges reports and `summary` formats one.
 */
#include "system/soak/soak.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "app/notes/engine.h"
#include "app/notes/persist.h"
#include "core/boundary/log.h"
#include "core/capabilities/http.h"
#include "core/capabilities/inline_capabilities.h"
#include "core/testing/fake_shell.h"
#include "devservice/notes.h"
#include "devservice/testing/in_process_http.h"
#include "lib/async/block_on.h"
#include "lib/async/clock.h"
#include "lib/async/executor.h"
#include "lib/async/timers.h"

namespace notes::soak {

namespace {

using std::chrono::milliseconds;
using Clock = async::ManualClock;

// Both devices use the same session and token, so they edit one note at the service and use one
// key in their own stores.
constexpr const char* kSession = "5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e5ca1ab1e";
const std::string kToken = "soakSOAKsoakSOAKsoakSOAKsoakSOAKsoakSOAK-_0";
constexpr const char* kBaseUrl = "http://127.0.0.1:1";

// Uses the service's own hash, so these digests match the `content_digest` of the service's
// request log that `refresh_accepted` looks up.
std::string digest_of(std::string_view text) { return devservice::NotesEndpoints::sha256_hex(text); }

// What the home screen makes of the engine's events: the shown text and status. Drops a
// snapshot older than the engine's generation, as the screen's event task does.
class ScreenModel final : public NoteEvents {
 public:
  void record_changed(const NoteRecord& record, std::uint64_t generation, bool) override {
    // A snapshot whose generation is older than the engine's current edit generation is stale, and
    // applying it would roll the screen back over newer typing. When the engine is gone, the
    // snapshot is applied.
    if (auto engine = engine_.lock(); engine && generation < engine->edit_generation()) return;
    note_text = record.content;
  }
  void status_changed(std::uint8_t status) override { sync_status = status; }
  void attach(const std::shared_ptr<NotesEngine>& engine) { engine_ = engine; }

  std::string note_text;
  std::uint8_t sync_status = kIdle;

 private:
  // A weak pointer, so the screen never keeps the engine alive past `stop()`.
  std::weak_ptr<NotesEngine> engine_;
};

// The shell's HTTP service of one device: the local service without sockets, noting which
// PUTs the service stored from this device.
class DeviceHttp final : public core::HttpCallback {
 public:
  DeviceHttp(std::shared_ptr<devservice::NotesEndpoints> service,
             std::shared_ptr<devservice::testing::InProcessHttp> inner)
      : service_(std::move(service)), inner_(std::move(inner)) {}
  void http_request(std::string method, std::string url, std::vector<core::HttpHeader> headers,
                    core::Bytes body, core::HttpCompletion done) override {
    // Only the log entries added during this call are scanned, and of those only the ones given a
    // version, that is, the ones the service stored.
    const std::size_t before = service_->request_count();
    inner_->http_request(std::move(method), std::move(url), std::move(headers), std::move(body),
                         std::move(done));
    for (std::size_t i = before; i < service_->request_count(); ++i) {
      auto entry = service_->request_entry(i);
      if (entry.assigned_version) stored.push_back(std::move(entry));
    }
  }
  std::vector<devservice::NoteRequestLogEntry> stored;

 private:
  std::shared_ptr<devservice::NotesEndpoints> service_;
  std::shared_ptr<devservice::testing::InProcessHttp> inner_;
};

// One typed text: its digest and the manual clock's time when it was typed.
struct Edit {
  std::string digest;
  async::Instant at;
};

// One device: the store, the journal and the HTTP path last for the whole run, while the members
// from `timers` to `note_at_start` are rebuilt by each `start`.
struct Device {
  std::string name;
  std::shared_ptr<core::CallJournal> journal = std::make_shared<core::CallJournal>();
  std::shared_ptr<core::FakeKvStore> store = std::make_shared<core::FakeKvStore>(journal);
  std::shared_ptr<core::KvStoreCapability> kv = std::make_shared<core::FfiKvStoreCapability>(store);
  std::shared_ptr<devservice::testing::InProcessHttp> inproc;
  std::shared_ptr<DeviceHttp> http_cb;
  std::shared_ptr<core::HttpCapability> http;

  // One life of the app: from a start to a crash or quit.
  std::unique_ptr<async::Timers> timers;
  std::unique_ptr<async::PolledExecutor> executor;
  std::shared_ptr<NotesEngine> engine;
  std::shared_ptr<ScreenModel> screen;
  std::size_t life_start = 0;  // index of the first edit of this life
  std::optional<core::Bytes> note_at_start;  // the store's note value when this life started

  std::vector<Edit> edits;
  std::unordered_map<std::string, std::size_t> index_of;  // digest -> newest edit index
  std::unordered_set<std::string> seen;                   // digests of every text typed
  // Counter behind `word()`, so every word a device types is unique across all its lives.
  std::uint64_t marker = 0;
  // How many entries of `http_cb->stored` `refresh_accepted` has already examined.
  std::size_t checked_puts = 0;
  // The store refuses writes until step `failing_until`; afterwards it is suspect until it is
  // seen to hold the record again. No crash or quit happens meanwhile.
  bool store_failing = false;
  int failing_until = 0;
  bool store_suspect = false;
  std::optional<std::size_t> newest_accepted;  // the newest own edit the service stored
};

class Run {
 public:
  // The service keeps its history (needed by `service_holds`) and its request log (needed by
  // `DeviceHttp`), logs nothing, and takes its time from the wall clock that follows the manual
  // clock. Each device gets its own in-process HTTP over the same service and clock.
  Run(std::uint64_t seed, const SoakOptions& options)
      : seed_(seed), options_(options), rng_(seed) {
    devservice::NotesEndpoints::Options o;
    o.keep_history = true;
    o.keep_requests = true;
    o.log = [](std::string_view) {};
    o.now = [this] { return wall_.now(); };
    service_ = std::make_shared<devservice::NotesEndpoints>(o);
    a_.name = "A";
    b_.name = "B";
    for (Device* d : {&a_, &b_}) {
      d->inproc = std::make_shared<devservice::testing::InProcessHttp>(service_, clock_);
      d->http_cb = std::make_shared<DeviceHttp>(service_, d->inproc);
      d->http = std::make_shared<core::FfiHttpCapability>(d->http_cb);
    }
  }

  // Ends both devices' lives before the members holding the service and clock are destroyed.
  ~Run() {
    for (Device* d : {&a_, &b_}) stop(*d);
  }

  SoakReport go() {
    report_.runs = 1;
    // A's latency is zero one time in four, otherwise 20 to 400 ms. B's is zero one time in three.
    // Only A's latency is noted in the digest.
    const auto latency = milliseconds(pick(0, 3) == 0 ? 0 : pick(20, 400));
    a_.inproc->set_latency(latency);
    b_.inproc->set_latency(milliseconds(pick(0, 2) == 0 ? 0 : pick(20, 400)));
    note("latency " + std::to_string(latency.count()));
    start(a_);
    start(b_);
    // The order of calls in a step is fixed, because each call may draw from `rng_`, and replaying
    // a seed needs the same draws in the same order.
    for (step_ = 0; step_ < options_.steps; ++step_) {
      heal_store(a_);
      act();
      check_quiet(a_);
      check_quiet(b_);
      check_order(a_);
      check_order(b_);
    }
    finish();
    report_.digest = digest_;
    return report_;
  }

 private:
  void heal_store(Device& d) {
    // Once the step reaches `failing_until`, writes work again, but the device stays suspect until
    // `check_quiet` sees the store match the engine's record.
    if (d.store_failing && step_ >= d.failing_until) {
      note(d.name + " store heals");
      set_store_writes(d, true);
      d.store_failing = false;
      d.store_suspect = true;
    }
  }

  void fail_store(Device& d) {
    // Only one store failure at a time: nothing happens while faults are off, or while the store
    // is failing or still suspect. A failure lasts 2 to 30 steps.
    if (!options_.store_faults || d.store_failing || d.store_suspect) return;
    d.failing_until = step_ + pick(2, 30);
    note(d.name + " store fails until step " + std::to_string(d.failing_until));
    set_store_writes(d, false);
    d.store_failing = true;
  }

  // The fake store's failure switches.
  void set_store_writes(Device& d, bool work) { d.store->set_ok.set_default(work); }
  void fail_next_read(Device& d) {
    note(d.name + " read at load fails");
    // Queues one failed read, which the load in the next `start` meets.
    d.store->get_ok.push(false);
  }

  // Crashes, quits and the store-lag check are skipped while this is false, since a failing store
  // may rightly lag.
  bool store_trusted(const Device& d) const { return !d.store_failing && !d.store_suspect; }

  // Both bounds are inclusive. All randomness goes through `rng_`, so a seed replays.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  void note(const std::string& line) {
    // Folds each byte, then a newline, into the 64-bit `digest_` by xor and multiply. Problems are
    // noted too, so they change the digest.
    for (unsigned char c : line) digest_ = (digest_ ^ c) * 1099511628211ull;
    digest_ = (digest_ ^ '\n') * 1099511628211ull;
    if (options_.verbose) std::fprintf(stderr, "[soak %llu] %s\n", (unsigned long long)seed_, line.c_str());
  }

  void problem(std::uint64_t& counter, const std::string& what) {
    ++counter;
    // At most 8 problems are described per run, while the counter counts all of them.
    if (report_.problems.size() < 8) {
      report_.problems.push_back("seed " + std::to_string(seed_) + ": " + what);
    }
    note("PROBLEM " + what);
  }

  // ---- lives ----

  void start(Device& d) {
    // A fresh timer set and executor for each life, both on the shared manual clock.
    d.timers = std::make_unique<async::Timers>(clock_);
    d.executor = std::make_unique<async::PolledExecutor>(d.timers.get());
    // In 15% of starts, the load's read fails.
    if (options_.store_faults && chance(0.15)) fail_next_read(d);
    // Taken before the load, so a quit can tell whether this life changed the stored bytes.
    d.note_at_start = stored_value(d);
    // The load runs to completion before the engine exists.
    LoadedNote loaded = async::block_on(load_note(d.kv, kSession));
    d.screen = std::make_shared<ScreenModel>();
    // The screen shows the loaded text at once, before any engine event arrives.
    d.screen->note_text = loaded.record.content;
    d.engine = NotesEngine::create(
        NotesEngineParts{kSession, kToken, kBaseUrl, d.kv, d.http, d.screen,
                         d.executor->spawner(), &clock_, &wall_},
        std::move(loaded));
    d.screen->attach(d.engine);
    // Edits before this index belong to earlier lives, which were already checked; `due_edit` and
    // the final check look only from here on.
    d.life_start = d.edits.size();
    // The initial fetch is spawned, and `settle` runs whatever can happen without time passing.
    d.executor->spawner().spawn(d.engine->initial_fetch());
    settle();
  }

  // The process ends: its tasks, its engine and the answers still on their way to it are gone;
  // the store and the service stay.
  void stop(Device& d) {
    // The engine goes first, then the executor that runs its tasks and the timers they wait on.
    // `drop_waiting` discards answers still in flight, so none reach the next life.
    d.engine.reset();
    d.executor.reset();
    d.timers.reset();
    d.screen.reset();
    if (d.inproc) d.inproc->drop_waiting();
  }

  // ---- time ----

  bool settle_once() {
    // Delivers due answers for each device, even a stopped one without an executor, then polls its
    // ready tasks until none is left. Returns whether anything happened.
    bool any = false;
    for (Device* d : {&a_, &b_}) {
      if (d->inproc->deliver_due() > 0) any = true;
      if (!d->executor) continue;
      const async::Waker waker;
      while (d->executor->poll_ready(waker)) any = true;
    }
    return any;
  }
  void settle() {
    // Repeats until nothing happens, since one delivery can wake a task whose new request is
    // answered with zero latency.
    while (settle_once()) {
    }
  }

  // Moves time forward deadline by deadline, so every task wakes at its own time.
  void advance(milliseconds by) {
    // Example: advancing 500 ms with a timer due at +100 and an answer due at +300 moves the clock
    // to +100, settles, moves it to +300, settles, then moves it to +500 and settles.
    const async::Instant target = clock_.now() + by;
    while (true) {
      settle();
      std::optional<async::Instant> next;
      auto consider = [&](std::optional<async::Instant> t) {
        if (t && (!next || *t < *next)) next = t;
      };
      for (Device* d : {&a_, &b_}) {
        if (d->timers) consider(d->timers->next_deadline());
        consider(d->inproc->next_due());
      }
      if (!next || *next > target) break;
      // The zero floor covers a deadline already at or before now.
      clock_.advance(std::max(async::Duration::zero(), *next - clock_.now()));
    }
    clock_.advance(target - clock_.now());
    settle();
  }

  // ---- actions ----

  void act() {
    // Out of 1000 rolls: 380 type on A, 50 type on B, 330 advance time, 40 sync A, 15 sync B, 35
    // set faults, 25 crash A, 20 quit A, 10 crash B, 10 fail A's store, and 85 advance up to 800
    // ms. Only A quits and only A's store fails.
    const int roll = pick(0, 999);
    if (roll < 380) {
      type(a_);
    } else if (roll < 430) {
      type(b_);
    } else if (roll < 760) {
      const int kind = pick(0, 19);
      // Of 20 kinds, 14 advance 10–350 ms, 5 advance 500–2500 ms, and 1 advances 4–35 s.
      const int ms = kind < 14 ? pick(10, 350) : kind < 19 ? pick(500, 2500) : pick(4000, 35000);
      note("advance " + std::to_string(ms));
      advance(milliseconds(ms));
    } else if (roll < 800) {
      manual_sync(a_);
    } else if (roll < 815) {
      manual_sync(b_);
    } else if (roll < 850) {
      faults();
    } else if (roll < 875) {
      crash(a_);
    } else if (roll < 895) {
      quit(a_);
    } else if (roll < 905) {
      crash(b_);
    } else if (roll < 915) {
      fail_store(a_);
    } else {
      const int ms = pick(0, 800);
      note("advance " + std::to_string(ms));
      advance(milliseconds(ms));
    }
  }

  // For device A this gives " A1", " A2", and so on.
  std::string word(Device& d) { return " " + d.name + std::to_string(++d.marker); }

  void type(Device& d) {
    // The text area takes no typing until the note is shown.
    if (!d.engine->note_known()) return;
    std::string text = d.screen->note_text;
    const int kind = pick(0, 99);
    std::string what;
    // Inserts 60% of the time, and always when the text is empty.
    if (kind < 60 || text.empty()) {
      std::size_t at = text.empty() ? 0 : static_cast<std::size_t>(pick(0, (int)text.size()));
      // Never inside a multi-byte character.
      while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
      std::string w = word(d);
      // One insert in ten also adds a newline, quotes, a backslash and a multi-byte character.
      if (chance(0.1)) w += "\n\"q\"\\ ✓";
      text.insert(at, w);
      what = "insert";
    } else if (kind < 85) {
      // The text is non-empty here, since an empty text always takes the insert branch.
      std::size_t at = static_cast<std::size_t>(pick(0, (int)text.size() - 1));
      std::size_t n = static_cast<std::size_t>(pick(1, 12));
      while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
      // The start moves back and the end moves forward over continuation bytes, so the erased
      // range holds only whole characters.
      std::size_t end = std::min(text.size(), at + n);
      while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
      text.erase(at, end - at);
      what = "delete";
    } else if (kind < 97 || text.size() > options_.max_paste) {
      text = word(d);  // select all, type
      what = "replace";
    } else {
      // The paste is 1024 bytes up to `max_paste` (at least 1025), made of one word followed by
      // repeated lines until it reaches that size.
      const std::size_t size = static_cast<std::size_t>(
          pick(1024, static_cast<int>(std::max<std::size_t>(1025, options_.max_paste))));
      std::string paste = word(d);
      paste.reserve(size);
      while (paste.size() < size) paste += "lorem ipsum dolor sit amet\n";
      text += paste;
      what = "paste";
      // Half the pastes queue a 413 answer for a PUT.
      if (chance(0.5)) service_->push_fault("PUT", {devservice::NoteFault::Kind::status, 413});
    }
    edit(d, std::move(text), what);
    // Half the time the edit is left unsettled, so typing interleaves with the engine's pending
    // work.
    if (chance(0.5)) settle();
  }

  // The user's edit: the whole new text, with the soak's bookkeeping of it.
  void edit(Device& d, std::string text, const std::string& what) {
    // A text seen before on this device gets a fresh word, so each edit has its own digest.
    // `index_of` and the PUT lookups rely on this. For example, deleting back to an earlier text
    // would otherwise reuse an earlier edit's digest.
    std::string digest = digest_of(text);
    if (d.seen.count(digest) != 0) {
      text += word(d);
      digest = digest_of(text);
    }
    d.seen.insert(digest);
    d.index_of[digest] = d.edits.size();
    d.edits.push_back(Edit{digest, clock_.now()});
    ++report_.keystrokes;
    note(d.name + " " + what + " " + std::to_string(text.size()));
    // The screen shows the text before the engine hears of it, as typing does.
    d.screen->note_text = text;
    d.engine->local_edit(std::move(text));
  }

  void manual_sync(Device& d) {
    // The home screen ignores Sync while it shows syncing.
    if (d.screen->sync_status == kSyncing) return;
    note(d.name + " sync");
    d.executor->spawner().spawn(d.engine->sync_now());
    settle();
  }

  void faults() {
    // One kind in six turns random faults on at a 0.3 rate, one turns them off, and four queue a
    // single fault.
    const int kind = pick(0, 5);
    using K = devservice::NoteFault::Kind;
    if (kind == 0) {
      note("faults on");
      service_->seed_faults(rng_(), 0.3);
    } else if (kind == 1) {
      note("faults off");
      service_->stop_faults();
    } else {
      static constexpr K kKinds[] = {K::status, K::delay, K::drop_before, K::drop_after,
                                     K::empty_204, K::truncated_body, K::second_object,
                                     K::missing_key};
      devservice::NoteFault f;
      f.kind = kKinds[pick(0, 7)];
      static constexpr std::uint16_t kStatuses[] = {401, 409, 413, 500, 503};
      f.status = kStatuses[pick(0, 4)];
      f.delay = milliseconds(pick(400, 2500));  // past the debounce
      // 70% of single faults hit a PUT, the rest a GET.
      const char* method = chance(0.7) ? "PUT" : "GET";
      note(std::string("fault ") + method + " " + std::to_string(static_cast<int>(f.kind)));
      service_->push_fault(method, f);
    }
  }

  // The index of the newest edit of this life that was due for saving at `now`: followed by
  // the debounce without typing, or older than the burst interval.
  std::optional<std::size_t> due_edit(const Device& d, async::Instant now) const {
    // Edit i is due when the next edit (or `now`, for the last edit) came at least `kDebounce`
    // later, or when it is older than `kBurstSaveInterval`. The loop keeps the newest such i, so a
    // later due edit supersedes an earlier one.
    std::optional<std::size_t> due;
    for (std::size_t i = d.life_start; i < d.edits.size(); ++i) {
      const async::Instant next = i + 1 < d.edits.size() ? d.edits[i + 1].at : now;
      if (next - d.edits[i].at >= kDebounce || now - d.edits[i].at > kBurstSaveInterval) due = i;
    }
    return due;
  }

  // Passes when the store holds edit `due` or a newer one, matched by digest, or when the service
  // has taken `due` or a newer one. A stored text whose digest is not among this device's edits
  // counts as not in the store.
  void check_saved(Device& d, std::size_t due, const std::string& when) {
    const auto stored = stored_note(d);
    std::optional<std::size_t> stored_index;
    if (stored) {
      auto it = d.index_of.find(digest_of(stored->content));
      if (it != d.index_of.end()) stored_index = it->second;
    }
    // Brought up to date first, so `newest_accepted` includes every PUT stored so far.
    refresh_accepted(d);
    const bool in_store = stored_index && *stored_index >= due;
    const bool at_service = d.newest_accepted && *d.newest_accepted >= due;
    if (!in_store && !at_service) {
      problem(report_.edits_lost, d.name + " " + when + ": edit " + std::to_string(due) +
                                      " was due and is neither in the store nor at the service");
    }
  }

  void crash(Device& d) {
    if (!d.engine || !store_trusted(d)) return;
    // Sometimes the answers that have arrived are never processed: the crash comes between
    // an accepted PUT and the save after it.
    if (chance(0.3)) {
      // Answers due now are delivered but no task is polled, so the engine never acts on them
      // before it is stopped.
      d.inproc->deliver_due();
      note(d.name + " crash (answers unprocessed)");
    } else {
      note(d.name + " crash");
    }
    ++report_.crashes;
    // The check comes before `stop`, at the moment of the crash.
    if (auto due = due_edit(d, clock_.now())) check_saved(d, *due, "crash");
    stop(d);
    // Lets the other device's due work run before this one starts again.
    settle();
    start(d);
  }

  void quit(Device& d) {
    if (!d.engine || !store_trusted(d)) return;
    note(d.name + " quit");
    ++report_.quits;
    bool saved = false;
    // The engine is taken by value, so it stays alive across the await. The flush's result is
    // written through the pointer.
    auto flush = [](std::shared_ptr<NotesEngine> engine, bool* out) -> async::Task<void> {
      *out = co_await engine->flush();
    };
    d.executor->spawner().spawn(flush(d.engine, &saved));
    // The flush has to finish within this settle, with no time passing, or `saved` stays false.
    settle();
    if (!saved) problem(report_.edits_lost, d.name + " quit: the save failed");
    // A shown note must be in the store exactly as the screen shows it.
    if (d.engine->note_known()) {
      const auto stored = stored_note(d);
      if (!stored || stored->content != d.screen->note_text) {
        problem(report_.edits_lost, d.name + " quit: the store does not hold the text on screen");
      }
    } else if (stored_value(d) != d.note_at_start) {
      // A note never shown is no text of the user's: the store keeps, byte for byte, what it
      // held when this life started.
      problem(report_.edits_lost, d.name + " quit: the store changed, the note never shown");
    }
    stop(d);
    settle();
    start(d);
  }

  // ---- checks ----

  std::optional<core::Bytes> stored_value(const Device& d) const {
    // The raw bytes under this session's note key in the fake store, or nothing when the key is
    // absent.
    const auto contents = d.store->contents();
    const auto it = contents.find(note_key(kSession));
    if (it == contents.end()) return std::nullopt;
    return it->second;
  }

  std::optional<NoteRecord> stored_note(const Device& d) const {
    const auto value = stored_value(d);
    if (!value) return std::nullopt;
    return read_note_record(
        std::string_view(reinterpret_cast<const char*>(value->data()), value->size()));
  }

  void refresh_accepted(Device& d) {
    // Visits only entries added since the last call, so each stored PUT is counted once.
    for (; d.checked_puts < d.http_cb->stored.size(); ++d.checked_puts) {
      const auto& entry = d.http_cb->stored[d.checked_puts];
      ++report_.puts;
      auto it = d.index_of.find(entry.content_digest);
      // Each device's log holds only its own PUTs, so a digest missing from its edits is a text it
      // never typed.
      if (it == d.index_of.end()) {
        problem(report_.order_violations, d.name + " sent a text it never had");
        continue;
      }
      // An older edit stored after a newer one is a violation and leaves `newest_accepted` as it
      // was. An equal index, such as the same text sent again, is allowed.
      if (d.newest_accepted && it->second < *d.newest_accepted) {
        problem(report_.order_violations,
                d.name + ": the service took edit " + std::to_string(it->second) +
                    " after edit " + std::to_string(*d.newest_accepted));
        continue;
      }
      d.newest_accepted = it->second;
      note(d.name + " stored edit " + std::to_string(it->second) + " as v" +
           std::to_string(*entry.assigned_version) + " base " + std::to_string(*entry.base_version));
    }
  }

  void check_order(Device& d) { refresh_accepted(d); }

  // Size, base version, dirty flag and edit time of a record, plus the service's current version
  // (0 when it has no note).
  std::string describe(const std::optional<NoteRecord>& r) const {
    if (!r) return "(none)";
    const auto current = service_->note(kToken);
    return "{" + std::to_string(r->content.size()) + "B v" + std::to_string(r->base_version) +
           (r->dirty ? " dirty" : " clean") + " t" + std::to_string(r->last_edited_at_ms) +
           " svc v" + std::to_string(current ? current->version : 0) + "}";
  }

  bool service_holds(const NoteRecord& record) const {
    // Base version 0 means the service has no version to compare, so only an empty text counts as
    // held.
    if (record.base_version == 0) return record.content.empty();
    // Looks up that exact version in the service's history, not its current note.
    const auto stored = service_->version(kToken, record.base_version);
    return stored && stored->content == record.content;
  }

  void check_quiet(Device& d) {
    // Checks only when an engine exists, no task is ready, and the engine reports quiet.
    if (!d.engine || d.executor->has_ready() || !d.engine->quiet()) return;
    ++report_.quiet_checks;
    const std::uint8_t status = d.engine->status();
    const NoteRecord record = d.engine->record();
    if (status == kSyncing) problem(report_.status_lies, d.name + ": syncing while quiet");
    if (d.screen->sync_status != status) {
      problem(report_.status_lies, d.name + ": the screen shows another status");
    }
    if (d.screen->note_text != record.content) {
      problem(report_.status_lies, d.name + ": the screen shows another text");
    }
    const auto contents = d.store->contents();
    const auto it = contents.find(note_key(kSession));
    // An absent key matches only a default record. Otherwise the stored bytes must equal the
    // record's encoding.
    const bool same = it == contents.end() ? record == NoteRecord{}
                                           : write_note_record(record) == it->second;
    // A matching store ends suspicion. A mismatch counts as a problem only while the store is
    // trusted.
    if (same) d.store_suspect = false;
    if (!same && store_trusted(d)) {
      const auto stored = stored_note(d);
      problem(report_.store_lags, d.name + ": quiet, and the store differs from the record: " +
                                      describe(stored) + " vs " + describe(record));
    }
    if (status == kIdle && (record.dirty || !service_holds(record))) {
      problem(report_.status_lies,
              d.name + ": idle, yet the service does not hold the record's text at its version");
    }
  }

  void finish() {
    note("finish");
    // Puts the step past any `failing_until` (at most steps + 29), so `heal_store` heals a store
    // that is still failing.
    step_ = options_.steps + 1000;
    heal_store(a_);
    service_->stop_faults();
    // A long stretch with no new faults, so pending timers, retries and delayed answers all run
    // out.
    advance(milliseconds(65000));
    for (int round = 0; round < 2; ++round) {
      // A syncs again after B, so it also sees what B stored.
      for (Device* d : {&a_, &b_, &a_}) {
        manual_sync(*d);
        advance(milliseconds(2000));
      }
      // A text the service refused as too large waits for its user's edit, as the sync item
      // says; then both devices sync again.
      bool edited = false;
      // A device stuck at too-large with its note shown gets one more edit. Finishing takes at
      // most two rounds, and ends early when no device needed such an edit.
      for (Device* d : {&a_, &b_}) {
        if (d->engine->status() != kTooLarge || !d->engine->note_known()) continue;
        edit(*d, d->screen->note_text + word(*d), "edit after 413");
        edited = true;
      }
      if (!edited) break;
      advance(milliseconds(2000));
    }
    const auto current = service_->note(kToken);
    for (Device* d : {&a_, &b_}) {
      check_quiet(*d);
      refresh_accepted(*d);
      const NoteRecord record = d->engine->record();
      // Both devices must end idle and clean, with the service's current text and version.
      if (d->engine->status() != kIdle || record.dirty || !current ||
          record.content != current->content || record.base_version != current->version) {
        problem(report_.status_lies, d->name + ": the device and the service disagree at the end");
      }
      // The last text of the last life (an earlier life's texts were checked at its end).
      if (d->edits.size() > d->life_start &&
          (!d->newest_accepted || *d->newest_accepted != d->edits.size() - 1)) {
        problem(report_.edits_lost, d->name + ": the last text never reached the service");
      }
    }
  }

  std::uint64_t seed_;
  SoakOptions options_;
  std::mt19937_64 rng_;
  Clock clock_;
  // The wall clock follows the manual clock from a fixed start, so every run sees the same times.
  FollowingWallClock wall_{clock_, std::chrono::system_clock::time_point(
                                       std::chrono::seconds(1767225600))};
  std::shared_ptr<devservice::NotesEndpoints> service_;
  Device a_;
  Device b_;
  SoakReport report_;
  int step_ = 0;
  // The digest's starting value before any line is folded in.
  std::uint64_t digest_ = 1469598103934665603ull;
};

}  // namespace

void SoakReport::add(const SoakReport& other) {
  runs += other.runs;
  keystrokes += other.keystrokes;
  crashes += other.crashes;
  quits += other.quits;
  puts += other.puts;
  quiet_checks += other.quiet_checks;
  edits_lost += other.edits_lost;
  status_lies += other.status_lies;
  order_violations += other.order_violations;
  store_lags += other.store_lags;
  // The combined digest depends on the order reports are added, so a total replays only with seeds
  // run in the same order.
  digest = digest * 31 + other.digest;
  for (const auto& p : other.problems) {
    // At most 16 problems are kept across merged reports.
    if (problems.size() < 16) problems.push_back(p);
  }
}

SoakReport run_seed(std::uint64_t seed, const SoakOptions& options) {
  // The capabilities' log lines are not what a soak looks at.
  core::LogSink previous = core::set_log_sink([](std::string_view) {});
  SoakReport report;
  {
    Run run(seed, options);
    report = run.go();
  }
  core::set_log_sink(previous);
  return report;
}

std::string summary(const SoakReport& r) {
  char text[512];
  // `snprintf` cuts the line at 511 characters.
  std::snprintf(text, sizeof text,
                "runs=%llu keystrokes=%llu crashes=%llu quits=%llu puts=%llu quiet-checks=%llu "
                "edits lost: %llu status lies: %llu order violations: %llu store lags: %llu "
                "digest=%016llx",
                (unsigned long long)r.runs, (unsigned long long)r.keystrokes,
                (unsigned long long)r.crashes, (unsigned long long)r.quits,
                (unsigned long long)r.puts, (unsigned long long)r.quiet_checks,
                (unsigned long long)r.edits_lost, (unsigned long long)r.status_lies,
                (unsigned long long)r.order_violations, (unsigned long long)r.store_lags,
                (unsigned long long)r.digest);
  return text;
}

}  // namespace notes::soak
