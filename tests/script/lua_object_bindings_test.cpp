// The usertypes of the media, sites, slots and parts, called from script files on the simulated
// machine, which hands them to the scripts as its globals.
#include "lua_fixture.h"
#include "sim_machine.h"
#include "tape_step_server.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;

namespace {

// Each test boots the machine whose media it needs, then runs one script text and compares its
// notes in order.
class lua_object_bindings_test : public sim_machine_test {
protected:
  // The scripts directory is entered before the boot and the notes are installed after it, so a
  // test must call this before run.
  void boot_with_notes(const sim_machine_setup& setup) {
    enter_directory(root / "scripts");
    boot(setup);
    notes.install();
  }
  // Runs the text, with failure(f, ...) giving the error text of the call or "no error".
  std::vector<std::string> run(const std::string& text) {
    // The helper is put in front of each text, so every run defines it anew. Because pcall takes
    // the function and its arguments separately, the scripts pass the object itself as the first
    // argument, as in failure(first.place_at, first).
    return notes.run(R"(
      function failure(f, ...)
        local ok, message = pcall(f, ...)
        return ok and "no error" or tostring(message)
      end
    )" + text);
  }

  // Holds what the scripts note; run returns those notes as a list of texts.
  lua_notes notes;
};

// The two sol messages tell different things apart: the first means that the function exists but
// the arguments fit none of its overloads, the second that the type has no constructor for
// scripts. The tests compare them as whole texts.
constexpr const char* no_matching = "sol: no matching function call takes this number of arguments and the specified types";
constexpr const char* not_constructible = "sol: cannot call this constructor (tagged as non-constructible)";

// Device and Parcel are called with arguments that do not fit, and the answer is "no matching
// function call", not "non-constructible", which shows that they do have constructors. For Device
// a lone name is too little and a plain table is not the second argument it wants.
TEST_F(lua_object_bindings_test, only_device_and_parcel_are_made_by_scripts) {
  boot_with_notes({"tx50a", "TubeIn-to-TubeOut", {}, {}});
  EXPECT_THAT(run(R"(
    for _, name in ipairs({"ReelOut", "ReelIn", "TubeOut", "TubeIn", "Tray", "Slot"}) do
      note(name .. ": " .. failure(_G[name].new))
    end
    note(failure(Device.new, "A1"))
    note(failure(Device.new, "A1", {}))
    note(failure(Parcel.new, 1, 2))
  )"),
              ElementsAre(std::string("ReelOut: ") + not_constructible, std::string("ReelIn: ") + not_constructible,
                          std::string("TubeOut: ") + not_constructible, std::string("TubeIn: ") + not_constructible,
                          std::string("Tray: ") + not_constructible, std::string("Slot: ") + not_constructible,
                          no_matching, no_matching, no_matching));
}

// All values are written through first and read through handle, a second object made from the same
// id, so they must live in a shared record. The dirty mark does not: it is true for first and
// false for handle. The times have to be utc_time values, so a text in the right format is still
// refused, and a text that is no time makes utc_time itself raise.
TEST_F(lua_object_bindings_test, parcels_share_their_record_by_id_and_mark_the_handle_that_wrote) {
  boot_with_notes({"tx50a", "TubeIn-to-TubeOut", {}, {}});
  EXPECT_THAT(run(R"(
    local first, second = Parcel.new(), Parcel.new()
    note(tostring(first:id() ~= second:id()) .. " " .. tostring(first:is_dirty()))
    first:set_device_socket("A1.S2")
    first:set_dest_socket("B2.S1")
    first:set_embed(7)
    first:set_status_code(153)
    first:set_nozzle_in_nid(3)
    first:pick_at(utc_time("2026-12-19 08:30:00"))
    local handle = Parcel.new(first:id())
    note(handle:get_device_socket() .. " " .. handle:get_dest_socket() .. " " .. handle:get_embed() .. " " ..
         handle:status_code() .. " " .. handle:get_nozzle_in_nid())
    note(tostring(first:is_dirty()) .. " " .. tostring(handle:is_dirty()))
    note(failure(first.pick_at, first, "2026-12-19 08:30:00"))
    note(failure(first.place_at, first))
    note(failure(utc_time, "yesterday"))
  )"),
              ElementsAre("true false", "A1.S2 B2.S1 7 153 3", "true false", no_matching, no_matching,
                          "caught (...) exception"));
}

// A slot that holds a part refuses another, and an empty one refuses Unload: 42 goes into Cell3
// and comes out once, and Cell1 keeps 5 when 6 is offered. Passing tubein as the object fails
// earlier, in the matching of types. The do-not-touch mark is read back through a new key_cells()
// list, so the lists hand out the same slots and not copies of them.
TEST_F(lua_object_bindings_test, slots_of_the_tube_input_hold_one_part_each) {
  boot_with_notes({"tx50a", "TubeIn-to-TubeOut", {}, {}});
  EXPECT_THAT(run(R"(
    local cells = tubein:key_cells()
    note(#cells .. " " .. tubein:GetCellNo() .. " " .. cells[3]:GetSlotName() .. " " .. cells[3]:color_code())
    cells[3]:Load(42)
    note(tostring(cells[3]:Unload()))
    note(failure(cells[3].Unload, cells[3]))
    cells[1]:Load(5)
    note(failure(cells[1].Load, cells[1], 6))
    note(failure(cells[1].Load, tubein, 6))
    cells[1]:do_not_touch_set(true)
    note(tostring(tubein:key_cells()[1]:do_not_touch_get()))
    cells[2]:set_org(1.5, 2.5, 3.5)
    cells[1]:height_watch(cells[2])
    note(tostring(cells[2]:GetZio() ~= nil) .. " " .. type(cells[2]:get_slot_height_update_signal()))
  )"),
              ElementsAre("8 8 Cell3 0", "42", "caught (...) exception", "caught (...) exception", no_matching, "true",
                          "true userdata"));
}

// Use changes what Used answers at once, but IsUsed follows only after Sync_Used: after Use(false)
// the pair reads "true false", and after the sync IsUsed is false as well. The counters are a
// copy, so 99 written to Cell1 is gone when they are fetched again.
TEST_F(lua_object_bindings_test, media_members_run_the_medium_and_give_copies_of_its_containers) {
  boot_with_notes({"tx50a", "TubeIn-to-TubeOut", {}, {}});
  EXPECT_THAT(run(R"(
    tubein:Use(false)
    note(tostring(tubein:IsUsed()) .. " " .. tostring(tubein:Used()))
    tubein:Sync_Used()
    note(tostring(tubein:IsUsed()))
    tubein:Use(true)
    tubein:Sync_Used()
    note(tubein:ZioName() .. " " .. tubein:ZioTag() .. " " .. tostring(tubein:js_get("a") == tubein:js_get("b")))
    local counters = tubeout:get_cell_counters()
    local count = 0
    for name, counter in pairs(counters) do count = count + 1 end
    counters.Cell1 = 99
    note(tostring(count > 0) .. " " .. tostring(tubeout:get_cell_counters().Cell1 ~= 99))
    note(failure(tubein.Pick_Next, tubein, "Cell1"))
  )"),
              ElementsAre("true false", "false", "TubeIn1 TubeIn1 true", "true true", no_matching));
}

// Reading the texts also empties them: the first call returns both S1 and S2, and the second, in
// the loop, finds nothing to count, so count stays 0.
TEST_F(lua_object_bindings_test, a_site_hands_out_its_vision_ready_texts_once) {
  boot_with_notes({"tx50a", "Tray-to-Tray", {}, {}});
  EXPECT_THAT(run(R"(
    local site = devices.A1
    site:set_vision_readystatus("S1", "ready")
    site:set_vision_readystatus("S2", "late")
    local first, count = site:get_vision_readystatus(), 0
    for _ in pairs(site:get_vision_readystatus()) do count = count + 1 end
    note(first.S1 .. " " .. first.S2 .. " " .. count .. " " .. site:ZioName())
  )"),
              ElementsAre("ready late 0 A1"));
}

// Checks the order as well as the cells: key_cells() lists upper left, upper right, lower right,
// the same cells that the northwest, northeast and southeast functions return one by one.
TEST_F(lua_object_bindings_test, the_tray_gives_its_three_corners_as_key_cells) {
  boot_with_notes({"tx50a", "Tray-to-Tray", {}, {}});
  EXPECT_THAT(run(R"(
    tray:Open()
    local names = {}
    for _, cell in ipairs(tray:key_cells()) do names[#names + 1] = cell:GetSlotName() end
    note(table.concat(names, " "))
    note(tray:retrieve_northwest():GetSlotName() .. " " .. tray:retrieve_northeast():GetSlotName() .. " " ..
         tray:retrieve_southeast():GetSlotName())
    note(tostring(tray:Row() > 0 and tray:Col() > 0) .. " " .. type(tray:Dir()))
  )"),
              ElementsAre("UpperLeftCell UpperRightCell LowerRightCell", "UpperLeftCell UpperRightCell LowerRightCell",
                          "true string"));
}

TEST_F(lua_object_bindings_test, a_step_error_of_the_tape_output_is_taken_once) {
  // The server comes before the boot because the setup needs its address for the tape output.
  tape_step_server_run server;
  boot_with_notes({"tx50a", "TapeIn-to-TapeOut", {{"reelout_if", "rs232"}, {"reelout_rs232_uri", server.base_url()}}, {}});
  // Set only after the boot, so the failing answer is there for the steps that the script makes.
  server.answer("to=go&status=500&body=010001000");
  // The first Step returns normally and Wait answers true although the server answers 500; the
  // error surfaces when Step is called again. Last_Error then gives false with a text containing
  // the server's body, and by being read it clears the error, so the next call gives true and an
  // empty text.
  EXPECT_THAT(run(R"(
    reelout:Step(1)
    note(tostring(reelout:Wait()))
    note(failure(reelout.Step, reelout, 1))
    local ok, text = reelout:Last_Error()
    note(tostring(ok) .. " " .. tostring(text:find("010001000", 1, true) ~= nil))
    ok, text = reelout:Last_Error()
    note(tostring(ok) .. " [" .. text .. "]")
  )"),
              ElementsAre("true", "caught (...) exception", "false true", "true []"));
}

}  // namespace

// The tray value runs the operations of the tray the machine built: the stacker's exchange drives
// the stacker (ready at once on the simulated card), the manual tray's asks for a new tray.
TEST_F(lua_object_bindings_test, the_tray_exchange_is_the_one_of_the_built_tray) {
  const struct {
    // Names the case in the failure message, as both run through the same expectation.
    const char* label;
    sim_machine_setup setup;
    const char* outcome;
  } cases[] = {
      {"stacker", {"tx30", "Tray-to-Tray", {}, {}}, "AT no error"},
      {"manual", {"tx30", "Tray-to-Tray", {}, {{"tray_inf_io", "0"}}}, "MT caught (...) exception"},
  };
  // Each round boots its own machine on the one fixture. The two setups differ just in
  // tray_inf_io, which at "0" gives the manual tray; the note joins the tray's name with the
  // outcome of the exchange, for example "AT no error".
  for (const auto& c : cases) {
    boot_with_notes(c.setup);
    EXPECT_THAT(run("note(tray:ZioName() .. ' ' .. failure(tray.eXchng, tray))"), ElementsAre(c.outcome)) << c.label;
  }
}
