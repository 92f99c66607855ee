/*
 * Checks the toolbar item for each numeric status, and that the channel sink delivers events in
 * the order they were sent.
 */
#include "app/notes/note_events.h"

#include <gtest/gtest.h>

namespace notes {
namespace {

TEST(SyncItemTest, StatusesShowAsTheToolbarTable) {
  using core::TopbarItemRole;
  struct Case {
    std::uint8_t status;
    SyncItem item;
  };
  // Statuses 3 and 7 both reach the default branch; 4 is the only one that shows the too-large
  // title.
  const Case cases[] = {
      {0, {"Sync", TopbarItemRole::default_, false}},
      {1, {"Sync", TopbarItemRole::default_, true}},
      {2, {"Offline", TopbarItemRole::default_, false}},
      {3, {"Retry sync", TopbarItemRole::destructive, false}},
      {4, {"Note too large to sync", TopbarItemRole::destructive, false}},
      {7, {"Retry sync", TopbarItemRole::destructive, false}},
  };
  // The status is printed as an int, so a failure names the case rather than a raw byte.
  for (const Case& c : cases) EXPECT_EQ(sync_item(c.status), c.item) << int(c.status);
}

TEST(ChannelNoteEventsTest, EventsArriveInOrderAndASendToAClosedScreenIsDropped) {
  // The sink takes a copy of the sending end, so rx alone decides when the channel closes.
  auto [tx, rx] = async::unbounded<NoteEvent>();
  ChannelNoteEvents events(tx);
  events.status_changed(1);
  events.record_changed(NoteRecord{"t", 2, 3, false}, 5, true);
  events.record_changed(NoteRecord{}, 0, false);
  EXPECT_EQ(rx.try_recv().value(), NoteEvent{std::uint8_t{1}});
  EXPECT_EQ(rx.try_recv().value(),
            (NoteEvent{NoteEvent::Record{NoteRecord{"t", 2, 3, false}, 5, true}}));
  EXPECT_EQ(rx.try_recv().value(), (NoteEvent{NoteEvent::Record{NoteRecord{}, 0, false}}));
  { auto gone = std::move(rx); }
  events.status_changed(0);  // no receiver: nothing happens
  // A snapshot at the engine's own generation counts as current; one generation behind does not.
  EXPECT_TRUE(record_is_current(5, 5));
  EXPECT_FALSE(record_is_current(4, 5));
}

}  // namespace
}  // namespace notes
