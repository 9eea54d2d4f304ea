// The counting predicates on real sites of the layout M4 (sockets M1 to M4), nozzles, tape
// feeders and reject trays in the registry: what the nozzles and sockets hold, the sites' states,
// the inputs' exhaustion, the output's overflow, the sink of a result, a part's socket, the cells
// by node name, the rotation of the site queue, the serial numbers left and the machine reset.
#include "run_fixture.h"

#include "base/json_utils.h"
#include "device_server.h"
#include "lua/scriptify.h"
#include "machine/Parcel.h"
#include "machine/zu_socket.h"
#include "media/zio_reelin.h"
#include "media/zio_reelout_io.h"
#include "media/zio_trash_tray.h"
#include "motion/zu_nozzle.h"
#include "run/waiting_info.h"
#include "sites/zu_device.h"
#include "store/running.h"

#include <algorithm>
#include <future>

namespace {

// Puts parts with chosen result codes into nozzles and sockets and compares the answers of the
// counting functions with hand-worked numbers. A part reaches a holder by its id, and the
// predicates get back from the holder to the part's code and socket text. Registry, options, run
// lists and running store are shared by the whole process, so the fixture rebuilds or clears what
// it uses before each test. Functions that work on the run lists see a changed registry entry only
// after another bnw_setup(), which is why tests that swap sites or media call it again.
class predicates_test : public run_test {
protected:
  void SetUp() override {
    run_test::SetUp();
    parcel_id_init();
    // The options are set before the registry is filled, because make_site() loads each site's
    // configuration during that step.
    option_machine_io_model_set_value("M4");
    set_option("machine_io", "TapeIn-to-TapeOut");
    zu_registry_update([this](zu_registry_t& entries) {
      for (const char* name : {"C1", "A1", "B1"}) entries.zu_devices[name] = make_site(name);
      for (const char* name : {"Nozzle1", "Nozzle2", "Nozzle3", "Nozzle4"})
        entries.zu_nozzles.push_back(std::make_shared<CZuNozzle>(name, nullptr));
      entries.zu_trashtrays = {std::make_shared<CTrashTray>("NG1", "NG1"), std::make_shared<CTrashTray>("NG2", "NG2")};
      entries.zu_reelin1 = fresh(std::make_shared<CTapeIn_air>("TapeIn1", "TapeIn1"));
      entries.zu_reelin2 = fresh(std::make_shared<CTapeIn_air>("TapeIn2", "TapeIn2"));
      entries.zu_reelout = fresh(std::make_shared<CTapeOut_io>("TapeOut", "TapeOut"));
    });
    // What a holder holds lives in the running store, which outlives a test run in one process.
    for (const auto& nozzle : zu_nozzles()) {
      if (payload_inside_p(*nozzle)) nozzle->Unload();
      use(*nozzle, true);
    }
    // Comes last, so that the lists are built from the finished registry.
    bnw::bnw_setup();
  }

  template <typename MEDIUM>
  static std::shared_ptr<MEDIUM> fresh(std::shared_ptr<MEDIUM> medium) {
    // Reset comes first because a new object can find the state an earlier one of the same name
    // left in the store. The medium is handed back so that the call fits inside an assignment.
    medium->Reset();
    medium->Use(true);
    medium->Sync_Used();
    return medium;
  }
  static std::shared_ptr<CZuDevice> make_site(const std::string& name) {
    // The new site is not registered here; a caller that wants the predicates to find it by name
    // must put it into the registry.
    auto made = std::make_shared<CZuDevice>(name, nullptr);
    made->conf_load();
    fresh(made);
    for (const auto& [socket_name, socket] : made->GetSlotMap()) {
      // The sockets' own flags are set back as well, since tests switch sockets off or mark them
      // bad under these same names.
      use(*socket, true);
      socket->mark_bad(false);
      socket->sync_bad();
    }
    return made;
  }
  static void use(CSlot& slot, bool on) {
    slot.Use(on);
    slot.Sync_Used();
  }
  static std::shared_ptr<CZuDevice> site(const std::string& name) { return zu_devices().at(name); }
  static std::shared_ptr<CSlot> socket(const std::string& site_name, const std::string& socket_name) {
    return site(site_name)->GetSlotMap().at(socket_name);
  }
  // A new part with the result code and socket text, loaded into the holder.
  static void put(CHolder& holder, int code, const std::string& dest_socket = "") {
    // The part object ends with this function and only its id goes into the holder, yet later
    // counts still read its code and text. Code -1 stands for a part without a result; 0 and above
    // count as finished.
    CParcel part;
    part.set_status_code(code);
    part.set_dest_socket(dest_socket);
    holder.Load(part.id());
  }
  static std::shared_ptr<CZuNozzle> nozzle(std::size_t index) { return zu_nozzles().at(index); }
};

TEST_F(predicates_test, the_nozzle_counts_read_what_each_nozzle_holds_and_for_whom) {
  // Three nozzles are loaded and one of them is switched off: it still counts as active but not as
  // used. Its text "A1_M1" has only two fields, so A1 gets one nozzle and not two.
  put(*nozzle(0), 0, "A1_M4_M1");
  put(*nozzle(1), 3, "B1_M4_M2");
  put(*nozzle(3), -1, "A1_M1");
  use(*nozzle(3), false);
  EXPECT_EQ(f_count_active_nozzles(), 3);
  EXPECT_EQ(f_count_inactive_nozzles(), 1);
  EXPECT_EQ(f_count_used_nozzles(), 3);
  EXPECT_EQ(f_count_nozzles_for_device(site("A1")), 1);
  EXPECT_EQ(f_count_nozzles_for_device(site("B1")), 1);
  EXPECT_EQ(f_count_nozzles_for_device(site("C1")), 0);
  // Codes 7 and -1 both lead to the first reject sink, so each call counts the nozzles holding 3
  // and -1, the switched-off one included.
  EXPECT_EQ(f_count_nozzles_for_sink(0), 1);
  EXPECT_EQ(f_count_nozzles_for_sink(7), 2);
  EXPECT_EQ(f_count_nozzles_for_sink(-1), 2);
}

TEST_F(predicates_test, a_part_finds_its_site_and_socket_only_by_a_text_of_three_fields) {
  struct socket_case {
    std::string dest_socket;
    std::string device, socket_name, pair;
  };
  // The text is split at underscores and must give exactly three fields: site, a middle field that
  // is not checked and may be empty, and socket. "A1__M3" therefore works while "A1_M4_M3_x"
  // yields nothing. The names are returned even if no such site or socket exists; the pair lookup
  // then fails on the site first and on the socket second.
  const std::vector<socket_case> cases = {
      {"A1_M4_M3", "A1", "M3", "M3"},
      {"A1_M3", "", "", "1 device == 0"},
      {"A1_M4_M3_x", "", "", "1 device == 0"},
      {"Z9_M4_M3", "Z9", "M3", "1 device == 0"},
      {"B1_M4_M9", "B1", "M9", "1 socket_pair == 0"},
      {"", "", "", "1 device == 0"},
      {"A1__M3", "A1", "M3", "M3"},
      {"A1_M4_", "A1", "", "1 socket_pair == 0"},
      {"_M4_M3", "", "M3", "1 device == 0"},
      {"A1_M4_M3_x_y", "", "", "1 device == 0"},
      {"__", "", "", "1 device == 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dest_socket);
    CParcel part;
    part.set_dest_socket(c.dest_socket);
    EXPECT_EQ(f_device_name_of(part), c.device);
    EXPECT_EQ(f_socket_name_of(part), c.socket_name);
    EXPECT_EQ(f_device_of(part) ? f_device_of(part)->ZioName() : "", c.device == "A1" || c.device == "B1" ? c.device : "");
    std::string found;
    const std::string raised = raised_by([&] { found = f_socket_pair_of(part)->GetSlotName(); });
    // raised_by() answers "accepted" when nothing was thrown; only then is the socket name
    // compared, otherwise the error text is.
    EXPECT_EQ(raised == "accepted" ? found : raised, c.pair);
    // Looking up an unknown site such as "Z9" must not add an entry, as operator[] on a map would.
    EXPECT_EQ(zu_devices().size(), 3u);
  }
}

TEST_F(predicates_test, the_site_questions_follow_status_flags_and_what_the_sockets_hold) {
  struct site_case {
    const char* name;
    int status;
    bool used, bad_socket;
    std::vector<std::pair<const char*, int>> parts;  // socket, result code
    std::vector<const char*> unused_sockets;
    std::int64_t remnant, finished;
    bool ready;
    std::int64_t valid;
    bool vacancy, placeable, pickable;
    std::int32_t mask;
  };
  // Valid sockets are the used and free ones of a used site that is READY or DONE, and a single
  // bad socket brings the site's count to 0. Vacancy ignores BAD and RUNNING, placeable does not,
  // and pickable needs a loaded part and a site that isn't RUNNING. A finished part makes the site
  // not ready. In the mask M1 to M4 weigh 1, 2, 4 and 8, so M1 and M3 loaded give 5.
  const std::vector<site_case> cases = {
      {"empty", READY, true, false, {}, {}, 0, 0, true, 4, true, true, false, 0},
      {"first and third loaded", READY, true, false, {{"M1", -1}, {"M3", -1}}, {}, 2, 0, true, 2, true, true, true, 5},
      {"only the last socket free", READY, true, false, {{"M1", -1}, {"M2", -1}, {"M3", -1}}, {}, 3, 0, true, 1, true,
       true, true, 7},
      {"only the last socket loaded", READY, true, false, {{"M4", -1}}, {}, 1, 0, true, 3, true, true, true, 8},
      {"every socket loaded", DONE, true, false, {{"M1", -1}, {"M2", -1}, {"M3", -1}, {"M4", -1}}, {}, 4, 0, true, 0,
       false, false, true, 15},
      {"a passed part", DONE, true, false, {{"M2", 0}}, {}, 1, 1, false, 3, true, true, true, 2},
      {"a failed part", READY, true, false, {{"M4", 9}}, {}, 1, 1, false, 3, true, true, true, 8},
      {"bad", BAD, true, false, {{"M1", -1}}, {}, 1, 0, true, 0, true, false, true, 1},
      {"running", RUNNING, true, false, {{"M1", -1}}, {}, 1, 0, true, 0, true, false, false, 1},
      {"switched off", READY, false, false, {}, {}, 0, 0, true, 0, false, false, false, 0},
      {"a bad socket", READY, true, true, {}, {}, 0, 0, true, 0, true, true, false, 0},
      {"three sockets off", DONE, true, false, {}, {"M1", "M2", "M3"}, 0, 0, true, 1, true, true, false, 0},
      {"the used socket loaded", READY, true, false, {{"M4", -1}}, {"M1", "M2", "M3"}, 1, 0, true, 0, false, false, true, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto device = make_site("A1");
    zu_registry_update([&device](zu_registry_t& entries) { entries.zu_devices["A1"] = device; });
    device->SetStatus(c.status);
    device->Use(c.used);
    device->Sync_Used();
    if (c.bad_socket) {
      socket("A1", "M2")->mark_bad(true);
      socket("A1", "M2")->sync_bad();
    }
    for (const auto& [name, code] : c.parts) put(*socket("A1", name), code);
    for (const char* name : c.unused_sockets) use(*socket("A1", name), false);
    EXPECT_EQ(f_device_remnant(device), c.remnant);
    EXPECT_EQ(f_device_holds_parts(device), c.remnant > 0);
    EXPECT_EQ(f_count_finished_sockets(device), c.finished);
    EXPECT_EQ(device_ready_p(device), c.ready);
    EXPECT_EQ(f_count_valid_sockets(device), c.valid);
    // The second argument caps the count: with 3 valid sockets, 2 gives 2 and 5 gives 3.
    for (std::int64_t up_to = 0; up_to <= 5; ++up_to)
      EXPECT_EQ(f_count_valid_sockets(device, up_to), std::min(c.valid, up_to)) << "up to " << up_to;
    EXPECT_EQ(f_device_has_vacancy(device), c.vacancy);
    EXPECT_EQ(f_device_placeable(device), c.placeable);
    EXPECT_EQ(f_device_pickable(device), c.pickable);
    EXPECT_EQ(f_device_loaded_mask(device), c.mask);
    // The totals go over the run lists, which have to be rebuilt to take in the A1 object made for
    // this case.
    bnw::bnw_setup();
    EXPECT_EQ(f_devices_remnant(), c.remnant);
    // B1 and C1 stay empty and usable throughout, adding four sockets each.
    EXPECT_EQ(f_count_valid_sockets_all(), c.valid + 8);
    for (std::int64_t up_to = 0; up_to <= c.valid + 9; ++up_to)
      EXPECT_EQ(f_count_valid_sockets_all(up_to), std::min(c.valid + 8, up_to)) << "up to " << up_to;
    device->Reset();
  }
}

TEST_F(predicates_test, the_inputs_are_used_up_only_when_counted_by_capacity) {
  struct input_state {
    bool by_capacity;
    int remnant;
    bool used;
  };
  struct input_case {
    const char* name;
    input_state first, second;
    bool empty_all, empty_any;
    std::int64_t used_inputs;
  };
  // Inputs that are switched off are left out, whatever they still hold. An input counts as used
  // up when it is counted by capacity and its remnant is zero or less, so the feeders not counted
  // by capacity never make either answer true.
  const std::vector<input_case> cases = {
      {"both used up", {true, 0, true}, {true, 0, true}, true, true, 2},
      {"one used up", {true, 0, true}, {true, 5, true}, false, true, 2},
      {"one off with parts left", {true, 5, false}, {true, 0, true}, true, true, 1},
      {"one off, the other with parts", {true, 5, false}, {true, 5, true}, false, false, 1},
      {"not counted by capacity", {false, 0, true}, {false, 0, true}, false, false, 2},
      {"a negative remnant", {true, -2, true}, {true, 0, false}, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [feeder, state] : {std::pair{zu_reelin1(), c.first}, std::pair{zu_reelin2(), c.second}}) {
      feeder->use_iocap_set(state.by_capacity);
      feeder->iocap_set(10);
      // With a capacity of 10, a remnant of 5 means a count of 5, and a remnant of -2 means a
      // count of 12, past the capacity.
      feeder->Set_Count(10 - state.remnant);
      feeder->Use(state.used);
      feeder->Sync_Used();
    }
    EXPECT_EQ(f_source_empty_all(), c.empty_all);
    EXPECT_EQ(f_source_empty_any(), c.empty_any);
    EXPECT_EQ(f_count_used_inputs(), c.used_inputs);
    EXPECT_EQ(static_cast<std::int64_t>(f_used_inputs().size()), c.used_inputs);
  }
  // Without inputs nothing is left to pick, and no input is the first used up.
  set_option("machine_io", "TubeIn-to-TapeOut");
  // The fixture registers no tube input, so this flow builds an empty source list.
  bnw::bnw_setup();
  EXPECT_TRUE(f_source_empty_all());
  EXPECT_FALSE(f_source_empty_any());
}

TEST_F(predicates_test, the_output_will_be_full_when_its_free_places_do_not_exceed_the_parts_in_the_sockets) {
  const auto output = zu_reelout();
  // Capacity 4 with 1 placed leaves 3 free places against 2 parts in sockets, so the output still
  // has room. With counting by capacity off the answer is false as well.
  output->iocap_set(4);
  output->Set_Count(1);
  put(*socket("A1", "M1"), -1);
  put(*socket("B1", "M2"), 0);
  output->use_iocap_set(false);
  EXPECT_FALSE(sink_will_full());
  output->use_iocap_set(true);
  EXPECT_FALSE(sink_will_full());
  // A third part makes it 3 against 3, and equal already means full. The part counts although its
  // code 4 would send it to a reject sink.
  put(*socket("C1", "M3"), 4);
  EXPECT_TRUE(sink_will_full());
  // No output at all: the run must not take parts it cannot put down.
  zu_reelout_set(nullptr);
  bnw::bnw_setup();
  EXPECT_TRUE(sink_will_full());
}

TEST_F(predicates_test, a_result_goes_to_the_output_or_the_first_reject_sink_and_nowhere_else) {
  // With no script hook, 0 goes to the output and both 7 and -1 go to NG1; NG2 gets nothing.
  EXPECT_EQ(f_sink_for_code(0), io_sinks().front());
  EXPECT_EQ(f_sink_for_code(7)->ZioTag(), "NG1");
  EXPECT_EQ(f_sink_for_code(-1)->ZioTag(), "NG1");
  zu_registry_update([](zu_registry_t& entries) {
    entries.zu_trashtrays.clear();
    entries.zu_reelout = nullptr;
  });
  bnw::bnw_setup();
  // With both lists empty the function raises an error instead of returning a null sink, so a
  // caller need not test the result.
  EXPECT_EQ(raised_by([] { f_sink_for_code(0); }), "1 Invalid ng/code");
  EXPECT_EQ(raised_by([] { f_sink_for_code(7); }), "1 Invalid ng/code");
  // The colour depends on the code alone and is still answered with no sink left; 0 and -1 have
  // their own values, while 7 and 1 share one.
  for (const auto& [code, colour] : std::vector<std::pair<int, int>>{{0, 2}, {-1, 5}, {7, 0}, {1, 0}})
    EXPECT_EQ(f_color_of_code(code), colour) << code;
}

// The script's index picks the sink: 0 the output, 1 to 3 the reject sinks in their order, the last
// of three too; any other index, and a hook that fails, are refused.
TEST_F(predicates_test, a_scripts_triage_sends_each_code_to_the_sink_of_its_index) {
  // A third reject tray gives index 3 a target, and the lists must be rebuilt before the hook's
  // answers can reach it.
  zu_registry_update([](zu_registry_t& entries) { entries.zu_trashtrays.push_back(std::make_shared<CTrashTray>("NG3", "NG3")); });
  bnw::bnw_setup();
  lua_init();
  // The hook returns the code itself as the index, so code 2 tests index 2. Only 9 makes the
  // script fail.
  lua_run_chunk("function parcel_triage(code) if code == 9 then error('no sink for 9') end return code end", "triage");
  const std::pair<int, const char*> sinks[] = {{0, "TapeOut"}, {1, "NG1"}, {2, "NG2"}, {3, "NG3"}};
  for (const auto& [code, tag] : sinks) EXPECT_EQ(f_sink_for_code(code)->ZioTag(), tag) << code;
  // 4 lies just past the last index and -1 just below the first. Without the hook both codes would
  // have gone to NG1.
  for (const int code : {4, -1}) EXPECT_EQ(raised_by([code] { f_sink_for_code(code); }), "1 Invalid ng/code") << code;
  std::string failure;
  try {
    f_sink_for_code(9);
  } catch (const std::runtime_error& e) {
    // A failing script surfaces as a std::runtime_error carrying the script's own message, unlike
    // the error for an invalid index.
    failure = e.what();
  }
  EXPECT_EQ(failure.rfind("lua: error: ", 0), 0u) << failure;
  EXPECT_NE(failure.find("no sink for 9"), std::string::npos) << failure;
  EXPECT_EQ(f_sink_for_code(2)->ZioTag(), "NG2") << "the hook is free again";
  lua_release();
}

TEST_F(predicates_test, cells_are_found_by_node_name_on_the_first_tape_feeder_and_on_no_other_but_the_tray) {
  // The tag is the text before the first underscore and the name is what lies between the first
  // and the second; the rest is dropped. "TapeIn1_Cell_3" gives "TapeIn1" and "Cell", and a
  // missing field gives an empty text.
  EXPECT_EQ(f_cell_tag_of("TapeIn1_Cell_3"), "TapeIn1");
  EXPECT_EQ(f_cell_name_of("TapeIn1_Cell_3"), "Cell");
  EXPECT_EQ(f_cell_name_of("TapeIn1"), "");
  EXPECT_EQ(f_cell_name_of("TapeIn1_"), "");
  EXPECT_EQ(f_cell_name_of("_Cell1_x_y"), "Cell1");
  EXPECT_EQ(f_cell_tag_of("_Cell1"), "");
  EXPECT_EQ(f_cell_tag_of("TapeIn1"), "TapeIn1");
  // The fixture resets the feeders without loading their configuration, so it is loaded here
  // before the cells are looked up.
  zu_reelin1()->conf_load();
  const auto cells = zu_reelin1()->GetSlotMap();
  ASSERT_FALSE(cells.empty());
  for (const auto& [name, cell] : cells) EXPECT_EQ(f_cell_slot_of("TapeIn1_" + name), cell) << name;
  // TapeIn2 is registered and still not searched. "Tray_Cell1" finds nothing because this registry
  // has no tray, and the last name fails on the cell, not on the medium.
  for (const char* node : {"TapeIn2_Cell1", "TubeIn1_Cell1", "Foo_Cell1", "TapeIn1", "Tray_Cell1", "TapeIn1_nothing"}) {
    EXPECT_EQ(f_cell_slot_of(node), nullptr) << node;
  }
  EXPECT_EQ(f_medium_of_cell("TapeIn1_x"), zu_reelin1());
  EXPECT_EQ(f_medium_of_cell("TapeIn2_x"), nullptr);
}

TEST_F(predicates_test, the_queue_moves_its_first_site_to_the_end_unless_it_holds_a_finished_part) {
  const auto names = [] {
    std::vector<std::string> queue;
    for (const auto& device : io_device_queue()) queue.push_back(device->ZioName());
    return queue;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"A1", "B1", "C1"}));
  // Code -1 means the part has no result yet, so A1 may still move to the end.
  put(*socket("A1", "M1"), -1);
  bnw::rotate_device_queue();
  EXPECT_EQ(names(), (std::vector<std::string>{"B1", "C1", "A1"}));
  // B1 now leads the queue with a finished part and keeps its place, so the call returns the queue
  // unchanged. io_devices() keeps the name order throughout.
  put(*socket("B1", "M1"), 0);
  EXPECT_EQ(bnw::rotate_device_queue(), io_device_queue());
  EXPECT_EQ(names(), (std::vector<std::string>{"B1", "C1", "A1"}));
  EXPECT_EQ(io_devices().front()->ZioName(), "A1");

  zu_registry_update([](zu_registry_t& entries) { entries.zu_devices.erase("B1"), entries.zu_devices.erase("C1"); });
  bnw::bnw_setup();
  // Rotating a queue of one must leave that site in it.
  bnw::rotate_device_queue();
  EXPECT_EQ(names(), (std::vector<std::string>{"A1"}));
}

TEST_F(predicates_test, the_serial_numbers_left_take_off_the_parts_on_nozzles_and_in_sockets) {
  device_server_run server;
  // The settings go into the environment before conf_init(), so that the configuration is read
  // with them in place.
  set_env("pgng_uri", server.uri().c_str());
  set_env("automatic_use_valid_sn_check", "true");
  conf_init();
  server.control("valid?count=10");
  put(*nozzle(0), -1);
  put(*nozzle(2), -1);
  for (const char* site_name : {"A1", "B1"})
    for (const char* socket_name : {"M1", "M2", "M3", "M4"}) put(*socket(site_name, socket_name), -1);
  // Two parts on nozzles and eight in sockets make ten, so 10 valid numbers leave 0, which already
  // counts as not enough; 11 leave 1.
  EXPECT_EQ(valid_sn_left(), 0);
  EXPECT_TRUE(no_enough_valid_sn_p());
  EXPECT_TRUE(f_valid_qty_will_reach());
  server.control("valid?count=11");
  EXPECT_EQ(valid_sn_left(), 1);
  EXPECT_FALSE(no_enough_valid_sn_p());
  EXPECT_FALSE(f_valid_qty_will_reach());
}

TEST_F(predicates_test, a_reset_returns_the_idle_machine_to_a_clean_start) {
  job_new(string_to_json(R"({"name": "job", "info": {}, "qty": 10})"));
  project_new(string_to_json(R"({"name": "project", "info": {}, "qty": 10})"));
  session_new(string_to_json(R"({"name": "session", "info": {}, "qty": 10})"));
  exec("INSERT INTO embed_waiting_info (embed, pid, loc) VALUES (7, 1, 'A1$M1'), (8, 2, 'A1$M2');");
  site("A1")->SetStatus(BAD);
  site("C1")->SetStatus(DONE);
  put(*socket("B1", "M2"), 3);
  put(*nozzle(1), 0);
  put(*nozzle(3), -1);
  zu_reelin1()->Set_Count(4);
  bnw::rotate_device_queue();
  global_fail_in_row = 5;
  bnw::bnw_semaphore = bnw::BNW_RUN;
  // Both times are set far back, so the later comparison with the current time can hold only if
  // the reset writes them anew.
  running_set_string("bnw_last_start", "2020-01-01 00:00:00");
  running_set_string("bnw_last_stop", "2020-01-01 00:00:00");
  // The recorders are attached after the state has been disturbed, so the codes they collect come
  // from the reset.
  signal_recorder<ZIO_SIG> trash(*zu_trashtrays().front());
  signal_recorder<ZIO_SIG> feeder(*zu_reelin2());
  const auto before = boost::posix_time::second_clock::universal_time();

  ASSERT_TRUE(bnw::bnw_reset());
  EXPECT_FALSE(zubal_busy_p());
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_STOP);
  EXPECT_EQ(rows("SELECT count(*) FROM embed_waiting_info;"), (std::vector<std::string>{"0"}));
  for (const auto& [name, device] : zu_devices()) {
    EXPECT_EQ(device->GetStatus(), READY) << name;
    EXPECT_EQ(f_device_remnant(device), 0) << name;
  }
  EXPECT_EQ(f_count_active_nozzles(), 0);
  EXPECT_EQ(zu_reelin1()->Get_Count(), 0u);
  // A reset ends the session but keeps the job and the project.
  EXPECT_FALSE(this_session_info());
  EXPECT_TRUE(this_job_info());
  EXPECT_TRUE(this_project_info());
  EXPECT_EQ(global_fail_in_row, 0);
  EXPECT_GE(bnw::last_start(), before);
  EXPECT_GE(bnw::last_stop(), bnw::last_start());
  EXPECT_EQ(io_device_queue(), io_devices());
  // Looks only for the presence of a code, so the order and number of the signals may change
  // without failing the test.
  const auto raised = [](const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  };
  EXPECT_TRUE(raised(trash.codes(), ZIO_SIG_RESET));
  EXPECT_TRUE(raised(trash.codes(), ZIO_SIG_COUNTER));
  // TapeIn2's count was not touched in this test, and the reset reports its counter all the same.
  EXPECT_TRUE(raised(feeder.codes(), ZIO_SIG_COUNTER));
}

TEST_F(predicates_test, a_reset_while_a_job_runs_answers_false_and_changes_nothing) {
  put(*nozzle(0), -1);
  site("A1")->SetStatus(BAD);
  bnw::bnw_semaphore = bnw::BNW_RUN;
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  // The job blocks on the future and so keeps the machine busy while the reset is tried. The limit
  // of 20 seconds lets the thread end even if the promise is never fulfilled.
  ASSERT_TRUE(bnw::bnw_start([finished] { finished.wait_for(std::chrono::seconds(20)); }, "holding"));
  EXPECT_FALSE(bnw::bnw_reset());
  // The promise is fulfilled before bnw_release(), which waits for the job's end; the other way
  // round the test would sit out the whole limit.
  finish.set_value();
  bnw::bnw_release();
  EXPECT_EQ(bnw::bnw_semaphore, bnw::BNW_RUN);
  EXPECT_EQ(site("A1")->GetStatus(), BAD);
  EXPECT_EQ(f_count_active_nozzles(), 1);
  // A reload and a reset exclude each other too.
  {
    // The reload holds its claim until the end of this block, so the reset after it can succeed.
    const zu_registry_reload reload;
    EXPECT_FALSE(bnw::bnw_reset());
  }
  EXPECT_TRUE(bnw::bnw_reset());
}

}  // namespace
