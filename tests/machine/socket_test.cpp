// Programmer sockets: result counters, hunger, colour and the taught position per layout.
#include "machine/Parcel.h"
#include "machine/zio.h"
#include "machine/zu_socket.h"
#include "machine_env.h"
#include "options/labeled_keys.h"
#include "options/options.h"
#include "store/running.h"
#include "store/settings.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises a programmer socket from loading a parcel to recording its result, and checks the
// counters, signals and stored keys that follow. Most tests go through program(), which puts a
// fresh parcel in and records one code for it: 0 is a pass, the positive codes used here are
// fails. Results also move global_fail_in_row, a counter shared by all sockets, so SetUp clears it
// before each test. Use flags and positions are stored under a name that includes the layout in
// force, which SetUp fixes to "S4"; tests that switch the layout rely on that start.
class socket_test : public machine_env_test {
protected:
  void SetUp() override {
    machine_env_test::SetUp();
    parcel_id_init();
    option_machine_io_model_set_value("S4");
    global_fail_in_row = 0;
  }

  // Loads a new parcel into the socket and records the result for it.
  static void program(CSocket& socket, int result) {
    // A parcel takes one result only, so the previous one has to leave before the next is loaded.
    // The check is needed because unloading an empty slot raises an error.
    if (socket.GetPayload()) socket.Unload();
    socket.Load(CParcel().id());
    socket.parcel_inside(result);
  }

  static std::string labeled(const std::string& stem) { return labeled_key(stem, option_machine_io_label_value()); }

  std::shared_ptr<CZio> site = std::make_shared<CZio>("A1", "A1");
};

// Hunger starts at 2147483647, the largest signed 32-bit value, so a new socket counts as most
// overdue. One IncHunger() gives 2147483648, which means the counter must be wider than 32 bits.
// An empty socket answers -1 as its code.
TEST_F(socket_test, a_new_socket_is_due_empty_and_without_results) {
  CSocket socket(site, "S1");
  EXPECT_EQ(socket.GetPass(), 0);
  EXPECT_EQ(socket.GetFail(), 0);
  EXPECT_EQ(socket.GetFailInRow(), 0);
  EXPECT_EQ(socket.GetHunger(), 2147483647);
  EXPECT_EQ(socket.GetVisionHunger(), 2147483647);
  EXPECT_EQ(socket.get_color(), SLOT_COLOR_NONE);
  EXPECT_EQ(socket.GetPayloadCode(), -1);
  EXPECT_TRUE(socket.IsEmptyOrUnknown());
  socket.IncHunger();
  EXPECT_EQ(socket.GetHunger(), 2147483648);
  socket.SetHunger(0);
  socket.hunger_reset();
  EXPECT_EQ(socket.GetHunger(), 2147483647);
}

// Three results of 5 bring the fails, the socket's fails in a row and the global count to 3. A
// single 0 then adds one pass and clears both row counts, while the total of fails is a separate
// count.
TEST_F(socket_test, results_count_passes_fails_and_fails_in_a_row) {
  CSocket socket(site, "S1");
  for (int i = 0; i < 3; ++i) program(socket, 5);
  EXPECT_EQ(socket.GetFail(), 3);
  EXPECT_EQ(socket.GetFailInRow(), 3);
  EXPECT_EQ(global_fail_in_row.load(), 3);
  EXPECT_EQ(socket.GetPayloadCode(), 5);

  // The steps of program() are written out here so that the recorders attach after the load and
  // see the result signal alone.
  socket.Unload();
  socket.Load(CParcel().id());
  signal_recorder<SLOT_SIG> changes(socket);
  signal_recorder<ZIO_SIG> site_changes(*site);
  socket.parcel_inside(0);
  EXPECT_EQ(socket.GetPayloadCode(), 0);
  EXPECT_FALSE(socket.IsEmptyOrUnknown());
  EXPECT_EQ(socket.GetPass(), 1);
  EXPECT_EQ(socket.GetFailInRow(), 0);
  EXPECT_EQ(global_fail_in_row.load(), 0);
  EXPECT_EQ(changes.codes(), std::vector<int>{SLOT_SIG_RESULT});
  ASSERT_EQ(site_changes.records.size(), 1u);
  EXPECT_EQ(site_changes.records[0].param, SLOT_SIG_RESULT);
}

// A result needs a parcel whose code is still below zero. The second call finds 5 and is refused
// before any counter moves or any signal is sent: one fail, no pass.
TEST_F(socket_test, a_result_is_recorded_once_and_only_into_a_parcel) {
  CSocket socket(site, "S2");
  EXPECT_EQ(botex_text_of([&] { socket.parcel_inside(0); }), "no parcel found inside the socket: S2");
  program(socket, 5);
  const auto id = socket.GetPayload()->id();
  signal_recorder<SLOT_SIG> changes(socket);
  EXPECT_EQ(botex_text_of([&] { socket.parcel_inside(0); }),
            "Socket: S2, code: 5, parcel: " + std::to_string(id) + ". code should be less than zero.");
  EXPECT_EQ(socket.GetPayloadCode(), 5);
  EXPECT_EQ(socket.GetFail(), 1);
  EXPECT_EQ(socket.GetPass(), 0);
  EXPECT_TRUE(changes.records.empty());
}

// Every way of asking a socket about its part gives one answer, also when the part's record has
// left memory (it is restored from the table) or is gone from it (the same logic error each time).
TEST_F(socket_test, every_question_about_the_part_gives_one_answer) {
  // When failure is set, the loop compares only the error text; inside and code are then not
  // looked at.
  struct content_case {
    const char* what;
    std::function<std::int64_t()> put;  // the id the socket then holds
    std::string failure;                // empty: every question answers
    bool inside;
    int code;
  };
  const auto in_memory = [] {
    CParcel part;
    part.set_status_code(5);
    return part.id();
  };
  // The id is all that is returned, and the record has left memory after parcels_persist(), so the
  // expected code 3 can only come back from the table.
  const auto left_memory = [] {
    CParcel part;
    part.set_status_code(3);
    part.set_out_cell("Tray_Cell1");
    part.place_at(boost::posix_time::time_from_string("2026-01-01 00:00:00"));
    parcels_persist();
    return part.id();
  };
  // Id 17 lies below the inserted row 41 but has no record of its own, so looking it up has to end
  // in the logic error.
  const auto never_stored = [] {
    exec("insert into parcel (rowid, sid) values (41, 1);");
    parcel_id_init();
    return std::int64_t{17};
  };
  const std::vector<content_case> cases = {
      {"empty", [] { return k_no_parcel; }, "", false, -1},
      {"in memory", in_memory, "", true, 5},
      {"left memory", left_memory, "", true, 3},
      {"never stored", never_stored, "LOGIC ERROR, record [17] not found.", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CSocket socket(site, "S1");
    // Writes the id straight into the running store instead of calling Load(), which works because
    // the socket looks its payload up there. The put() step runs first, as the argument of this
    // call.
    running_set_int64(socket.GetHolderName() + ".payload", c.put());
    if (!c.failure.empty()) {
      EXPECT_EQ(botex_text_of([&] { socket.GetPayload(); }), c.failure);
      EXPECT_EQ(botex_text_of([&] { socket.held_parcel(); }), c.failure);
      EXPECT_EQ(botex_text_of([&] { payload_inside_p(socket); }), c.failure);
      EXPECT_EQ(botex_text_of([&] { socket.GetPayloadCode(); }), c.failure);
      continue;
    }
    EXPECT_EQ(socket.GetPayload() != nullptr, c.inside);
    EXPECT_EQ(socket.held_parcel().has_value(), c.inside);
    EXPECT_EQ(payload_inside_p(socket), c.inside);
    EXPECT_EQ(payload_absent_p(socket), !c.inside);
    EXPECT_EQ(socket.GetPayloadCode(), c.code);
    // The static form takes the parcel already fetched and must agree with the member; a null
    // pointer gives -1, as the empty case shows.
    EXPECT_EQ(CSocket::payload_code(socket.GetPayload()), c.code);
  }
}

// With a parcel inside, reset() raises the payload signal and then the result signal, and only the
// first reaches the site. On an empty socket it skips the unload, raises no error and announces
// the result alone.
TEST_F(socket_test, reset_unloads_and_zeroes_the_results_but_keeps_hunger_and_colour) {
  CSocket socket(site, "S3");
  program(socket, 7);
  socket.SetHunger(4);
  socket.set_color(SLOT_COLOR_RED);
  signal_recorder<SLOT_SIG> changes(socket);
  signal_recorder<ZIO_SIG> site_changes(*site);

  socket.reset();
  EXPECT_FALSE(socket.GetPayload());
  EXPECT_EQ(socket.GetFail(), 0);
  EXPECT_EQ(socket.GetFailInRow(), 0);
  EXPECT_EQ(socket.GetHunger(), 4);
  EXPECT_EQ(socket.get_color(), SLOT_COLOR_RED);
  EXPECT_EQ(changes.codes(), (std::vector<int>{SLOT_SIG_PAYLOAD, SLOT_SIG_RESULT}));
  ASSERT_EQ(site_changes.records.size(), 1u);
  EXPECT_EQ(site_changes.records[0].param, SLOT_SIG_PAYLOAD);

  socket.reset();
  EXPECT_EQ(changes.codes(), (std::vector<int>{SLOT_SIG_PAYLOAD, SLOT_SIG_RESULT, SLOT_SIG_RESULT}));
}

// The results 3, 0, 3 leave one pass, two fails and one fail in a row; Use(false) takes only that
// last count back to 0.
TEST_F(socket_test, use_clears_the_fails_in_a_row_only) {
  CSocket socket(site, "S1");
  program(socket, 3);
  program(socket, 0);
  program(socket, 3);
  socket.set_color(SLOT_COLOR_ORANGE);
  socket.Use(false);
  EXPECT_EQ(socket.GetFailInRow(), 0);
  EXPECT_EQ(socket.GetPass(), 1);
  EXPECT_EQ(socket.GetFail(), 2);
  EXPECT_EQ(socket.get_color(), SLOT_COLOR_ORANGE);
  EXPECT_EQ(settings_get_int64("A1_S4_S1.Used", 1), 0);
}

// Unlike a payload or a recorded result, a colour stays on the socket's own signal: the site's
// recorder must remain empty.
TEST_F(socket_test, the_colour_is_announced_to_the_panel_only) {
  CSocket socket(site, "S1");
  signal_recorder<SLOT_SIG> changes(socket);
  signal_recorder<ZIO_SIG> site_changes(*site);
  socket.set_color(SLOT_COLOR_RED);
  EXPECT_EQ(socket.get_color(), SLOT_COLOR_RED);
  ASSERT_EQ(changes.records.size(), 1u);
  EXPECT_EQ(changes.records[0].code, SLOT_SIG_COLOR);
  EXPECT_EQ(changes.records[0].param, 7);
  EXPECT_TRUE(site_changes.records.empty());
}

// A socket stores its position in set_org() as a taught slot does, but sends no signal, and it
// refuses persist().
TEST_F(socket_test, the_position_is_kept_per_label_and_layout_without_announcement) {
  CSocket socket(site, "S2");
  EXPECT_EQ(socket.node_name(), "A1_S4_S2");
  EXPECT_EQ(socket.ord_key(), "A1_S4_S2.ord");
  signal_recorder<SLOT_SIG> changes(socket);

  socket.set_org(0, 0, 0);
  EXPECT_FALSE(settings_has(labeled("A1_S4_S2.ord")));
  socket.set_org(1.5, 2, 3);
  EXPECT_EQ(settings_get_string(labeled("A1_S4_S2.ord"), ""), "1.500 2.000 3.000");
  EXPECT_TRUE(changes.records.empty());
  EXPECT_EQ(botex_text_of([&] { socket.persist(); }), "SLOT / DO NOT CALL THIS.");

  // The key is built at each load, not when the socket is made. Under "M8" nothing is stored, so x
  // stays 0; the same object finds 1.5 once "S4" is back.
  option_machine_io_model_set_value("M8");
  CSocket other_layout(site, "S2");
  other_layout.load_from_db();
  EXPECT_EQ(other_layout.x, 0);
  option_machine_io_model_set_value("S4");
  other_layout.load_from_db();
  EXPECT_EQ(other_layout.x, 1.5);
}

// The use flag lives under the layout's name: a caller that reads the layout once sees the flag of
// that layout, as the socket itself does while that layout is in force; a plain cell has none.
TEST_F(socket_test, the_use_flag_is_kept_per_layout_and_read_under_the_layout_given) {
  CSocket socket(site, "S3");
  socket.Use(false);
  EXPECT_EQ(settings_get_int64("A1_S4_S3.Used", 1), 0);
  option_machine_io_model_set_value("M8");
  // Only "S4" has a stored 0; the other two have no entry and so read as used. An empty layout
  // still keeps its place in the name, which gives the double underscore in "A1__S3".
  const struct {
    const char* layout;
    const char* node;
    bool used;
  } layouts[] = {{"S4", "A1_S4_S3", false}, {"M8", "A1_M8_S3", true}, {"", "A1__S3", true}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.layout);
    EXPECT_EQ(socket.node_name_under(layout.layout), layout.node);
    EXPECT_EQ(socket.used_under(layout.layout), layout.used);
  }
  EXPECT_EQ(socket.node_name(), "A1_M8_S3");
  EXPECT_TRUE(socket.Used());
  socket.Use(false);
  EXPECT_FALSE(socket.used_under("M8"));
  option_machine_io_model_set_value("S4");
  // Use() writes under the layout in force only, so turning the socket on for "S4" leaves the 0
  // stored for "M8" as it is.
  socket.Use(true);
  EXPECT_TRUE(socket.used_under("S4"));
  EXPECT_FALSE(socket.used_under("M8"));

  // The layout enters the name only between an owner and a socket: without an owner the bare name
  // is left, and a plain cell ignores the layout it is given.
  CSocket alone(nullptr, "S1");
  EXPECT_EQ(alone.node_name_under("M8"), "S1");
  const CSlot cell(site, "Cell1");
  EXPECT_EQ(cell.node_name_under("M8"), "A1_Cell1");
}

// The used flag is read under the key it is set under, whatever dots the site's tag, the layout and
// the socket's name hold (the key drops them), and under the socket's name alone once the site is
// gone.
TEST_F(socket_test, the_use_flag_is_read_under_the_key_it_is_set_under) {
  // In the second case "A.2", "M.8." and "S.1" lose their dots and join to "A2_M8_S1"; the only
  // dot left is the one before "Used".
  const struct {
    const char* tag;
    const char* socket;
    const char* layout;
    const char* key;
  } cases[] = {
      {"A1", "S1", "M8", "A1_M8_S1.Used"},
      {"A.2", "S.1", "M.8.", "A2_M8_S1.Used"},
      {"B3", "S2", "", "B3__S2.Used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    option_machine_io_model_set_value(c.layout);
    const auto owner = std::make_shared<CZio>(c.tag, c.tag);
    CSocket held(owner, c.socket);
    // Checked in both directions: what Use() stores must be found under the literal key, and a 1
    // written to that key by hand must be seen by used_under().
    held.Use(false);
    EXPECT_EQ(settings_get_int64(c.key, 1), 0);
    EXPECT_FALSE(held.used_under(c.layout));
    settings_set_int64(c.key, 1);
    EXPECT_TRUE(held.used_under(c.layout));
  }
  auto owner = std::make_shared<CZio>("C1", "C1");
  CSocket orphan(owner, "S4");
  // The socket does not keep its site alive, so this drops the site, and both the name and the
  // flag fall back to the key "S4.Used".
  owner.reset();
  settings_set_int64("S4.Used", 0);
  EXPECT_EQ(orphan.node_name_under("M8"), "S4");
  EXPECT_FALSE(orphan.used_under("M8"));
}

// Each thread works on a socket of its own, so what they compete for is the global counter: 8
// sites with 25 fails each must give exactly 200, with 25 on every socket. A lost increment would
// show as a smaller sum.
TEST_F(socket_test, sites_working_at_once_count_every_failure) {
  constexpr int k_sites = 8;
  constexpr int k_results = 25;
  // Holds the sites for the whole test, since the sockets do not own them.
  std::vector<std::shared_ptr<CZio>> sites;
  std::vector<std::unique_ptr<CSocket>> sockets;
  for (int i = 0; i < k_sites; ++i) {
    sites.push_back(std::make_shared<CZio>("site", "site" + std::to_string(i)));
    sockets.push_back(std::make_unique<CSocket>(sites.back(), "S1"));
  }
  {
    // The threads join when this vector leaves the inner block, so the counts below are read only
    // after all results are in.
    std::vector<std::jthread> workers;
    for (auto& socket : sockets) {
      workers.emplace_back([&socket] {
        for (int i = 0; i < k_results; ++i) program(*socket, 9);
      });
    }
  }
  EXPECT_EQ(global_fail_in_row.load(), k_sites * k_results);
  for (const auto& socket : sockets) EXPECT_EQ(socket->GetFailInRow(), k_results);
}

// The run syncs the used flags at every pass and keeps a flag while the settings stay as they were:
// each change of what a flag is read from (its key written by anyone, another layout or label in
// force, the site gone) shows at the next sync, in the order the steps are taken.
TEST_F(socket_test, a_synced_use_flag_follows_every_change_of_what_it_is_read_from) {
  auto socket = std::make_shared<CSocket>(site, "S3");
  // The steps build on each other and cannot be reordered: the 0 written under "S4" in the second
  // step is why the flag reads false again when that layout returns. The socket's key carries the
  // layout but no label, the site's key the label but no layout, so each switch moves only one of
  // the two flags.
  const struct {
    const char* what;
    std::function<void()> change;
    bool socket_used;
    bool site_used;
  } steps[] = {
      {"nothing changed", [] {}, true, true},
      {"the socket's key written as a script would", [] { settings_set_int64("A1_S4_S3.Used", 0); }, false, true},
      {"nothing changed since", [] {}, false, true},
      {"another layout in force", [] { option_machine_io_model_set_value("M8"); }, true, true},
      {"the layout back", [] { option_machine_io_model_set_value("S4"); }, false, true},
      {"the site's key under its label", [this] { settings_set_int64(labeled("A1.Used"), 0); }, false, false},
      {"another label in force", [] { option_machine_io_label_set_value("S2"); }, false, true},
      {"the label back", [] { option_machine_io_label_set_value("S1"); }, false, false},
      {"the site gone: the socket's plain key", [this] { site.reset(); }, true, true},
      {"the plain key written", [] { settings_set_int64("S3.Used", 0); }, false, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    socket->Sync_Used();
    EXPECT_EQ(socket->IsUsed(), step.socket_used);
    // From the step that drops the site onward only the socket is left to check.
    if (!site) continue;
    site->Sync_Used();
    EXPECT_EQ(site->IsUsed(), step.site_used);
  }
}

}  // namespace
