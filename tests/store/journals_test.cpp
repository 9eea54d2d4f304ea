// The exception journal, the event journal and the running-values store on a real sessions8.db.
#include "base/botex.h"
#include "base/json_utils.h"
#include "base/model.h"
#include "base/paths.h"
#include "base/sqlite_utils.h"
#include "base/utils.h"
#include "log_capture.h"
#include "machine_env.h"
#include "store/botex_log.h"
#include "store/db_s.h"
#include "store/events.h"
#include "store/running.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

class journals_test : public machine_env_test {
protected:
  static BOT_ERROR failure_code(const std::function<void()>& call) {
    try {
      call();
    } catch (const botex& e) {
      return botex_code(e);
    }
    return BE_NONERROR;
  }
};

// ---- events ---------------------------------------------------------------------------------------

TEST_F(journals_test, events_store_compact_json_and_utc_times) {
  const log_capture log;
  const std::time_t when = 1700000000;  // 2023-11-14 22:13:20 UTC
  set_env("TZ", "Asia/Tokyo");
  tzset();
  Json::Value environment(Json::objectValue);
  environment["config"]["a"] = 1;
  environment["settings"] = Json::Value(Json::arrayValue);
  event_insert("session_request_start", "session", when, "user", Json::Value(), Json::Value());
  event_insert("nozzle_on", "nozzle", when, "user", Json::Value("Nozzle1"), Json::Value());
  event_insert("session_start", "session", when, "brave", Json::Value(), environment);
  event_insert(std::string("sink\0 exchange", 14), "session", when, "B1", Json::Value(), Json::Value());
  set_env("TZ", nullptr);
  tzset();

  EXPECT_EQ(rows("SELECT event, type, \"when\", \"from\", info, environment FROM event ORDER BY rowid;"),
            (std::vector<std::string>{
                "session_request_start|session|2023-11-14 22:13:20|user|null|null",
                "nozzle_on|nozzle|2023-11-14 22:13:20|user|\"Nozzle1\"|null",
                "session_start|session|2023-11-14 22:13:20|brave|null|{\"config\":{\"a\":1},\"settings\":[]}",
                "sink|session|2023-11-14 22:13:20|B1|null|null",
            }));
  EXPECT_EQ(rows("SELECT count(*) FROM event WHERE ts IS NULL OR info IS NULL;"), std::vector<std::string>{"0"});
  EXPECT_NE(log.text().find("Trying to convert a string to json: Nozzle1"), std::string::npos);
}

TEST_F(journals_test, passwords_in_the_addresses_of_an_environment_are_hidden) {
  struct address_case {
    const char* text;
    const char* stored;
  };
  const address_case cases[] = {
      {"http://user:secret@127.0.0.1:8080", "http://user:<hidden>@127.0.0.1:8080"},
      {"ftp://:pw@host/path", "ftp://:<hidden>@host/path"},
      {"rtsp://cam:p:w@10.0.0.1/a?x=1", "rtsp://cam:<hidden>@10.0.0.1/a?x=1"},
      {"x http://a:b@h and https://c:d@i", "x http://a:<hidden>@h and https://c:<hidden>@i"},
      {"http://user@host", "http://user@host"},
      {"http://127.0.0.1:8000/a@b", "http://127.0.0.1:8000/a@b"},
      {"user:pw@host", "user:pw@host"},
  };
  Json::Value environment;
  for (const auto& c : cases) environment["config"]["uris"].append(c.text);
  environment["settings"]["nested"]["uri"] = cases[0].text;
  event_insert("session_start", "session", 0, "brave", Json::Value(cases[0].text), environment);
  Json::Value expected;
  for (const auto& c : cases) expected["config"]["uris"].append(c.stored);
  expected["settings"]["nested"]["uri"] = cases[0].stored;
  EXPECT_EQ(rows("SELECT environment FROM event;"), std::vector<std::string>{json_to_string(expected)});
  // Only the environment: the information is stored as given.
  EXPECT_EQ(rows("SELECT info FROM event;"), std::vector<std::string>{json_to_string(Json::Value(cases[0].text))});
}

TEST_F(journals_test, an_event_without_database_is_a_sqlite_failure) {
  db_s_close();
  const std::time_t now = std::time(nullptr);
  EXPECT_EQ(failure_code([&] { event_insert("device_on", "device", now, "user", Json::Value(), Json::Value()); }),
            BE_SQLITE);
}

// ---- exception journal ----------------------------------------------------------------------------

TEST_F(journals_test, a_journalled_exception_becomes_the_last_and_job_starts_close_it) {
  const log_capture log;
  BNW_EXCEPTION_LAST();
  EXPECT_FALSE(last_exception());
  botex_log_close_last();
  EXPECT_NE(log.text().find("no last error."), std::string::npos);
  EXPECT_EQ(rows("SELECT count(*) FROM exception;"), std::vector<std::string>{"0"});

  Json::Value info(Json::objectValue);
  info["info"] = "Job done.";
  const botex done(BE_NONERROR, info, "src/bnw.cpp", 42);
  botex_log_insert(done);

  const auto last = last_exception();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rowid, 1);
  EXPECT_EQ(last->code, BE_NONERROR);
  EXPECT_EQ(last->info, info);
  EXPECT_EQ(last->file, "bnw.cpp");
  EXPECT_EQ(last->line, 42);
  EXPECT_FALSE(last->de);
  EXPECT_EQ(last->db, std::get<2>(*botex_record(done)));
  EXPECT_EQ(rows("SELECT code, info, de, file, line FROM exception;"),
            std::vector<std::string>{"0|{\"info\":\"Job done.\"}|<null>|bnw.cpp|42"});

  botex_log_close_last();
  botex_log_close_last();
  const auto closed = last_exception();
  ASSERT_TRUE(closed && closed->de);
  EXPECT_GE(*closed->de, closed->db);
  EXPECT_EQ(rows("SELECT de FROM exception;"), std::vector<std::string>{utc_time_string(*closed->de)});
}

TEST_F(journals_test, a_null_or_broken_info_in_the_last_row_does_not_fail_the_start) {
  exec("INSERT INTO exception (code, info, db, file, line) VALUES (2, NULL, '2024-05-01 08:00:00', 'a.cpp', 1);");
  BNW_EXCEPTION_LAST();
  ASSERT_TRUE(last_exception());
  EXPECT_TRUE(last_exception()->info.isNull());
  EXPECT_EQ(last_exception()->db, time_from_string("2024-05-01 08:00:00"));

  exec("INSERT INTO exception (code, info, db, de, file, line) VALUES (5, 'not {json', NULL, NULL, NULL, 7);");
  BNW_EXCEPTION_LAST();
  const auto last = last_exception();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rowid, 2);
  EXPECT_EQ(last->info, Json::Value("not {json"));
  EXPECT_EQ(last->db, 0);
  EXPECT_EQ(last->file, "");
}

TEST_F(journals_test, the_list_is_newest_first_with_utc_times_whatever_the_zone) {
  exec("INSERT INTO exception (code, info, db, de, file, line, ts) VALUES "
       "(1, '{\"info\":\"old\"}', '2024-05-01 08:00:00', '2024-05-01 09:30:00', 'a.cpp', 10, '2024-05-01 08:00:01'),"
       "(2, 'plain text', NULL, NULL, 'b.cpp', 20, '2024-05-02 08:00:01'),"
       "(3, '{}', '2024-06-01 00:00:00', NULL, 'c.cpp', 30, '2024-06-01 00:00:01');");
  set_env("TZ", "America/New_York");
  tzset();
  const Json::Value list = botex_log_list("2024-05-01 00:00:00", "2024-05-31 23:59:59");
  set_env("TZ", nullptr);
  tzset();

  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["code"].asInt(), 2);
  EXPECT_EQ(list[0]["info"], Json::Value("plain text"));
  EXPECT_TRUE(list[0]["db"].isNull());
  EXPECT_TRUE(list[0]["db_s"].isNull());
  EXPECT_EQ(list[0]["rowid"].asInt(), 2);
  EXPECT_EQ(list[1]["info"]["info"].asString(), "old");
  EXPECT_EQ(list[1]["db_s"].asString(), "2024-05-01 08:00:00");
  EXPECT_EQ(list[1]["de_s"].asString(), "2024-05-01 09:30:00");
  EXPECT_EQ(list[1]["de"].asInt64() - list[1]["db"].asInt64(), 5400);
  EXPECT_EQ(list[1]["file"].asString(), "a.cpp");
  EXPECT_EQ(list[1]["line"].asInt(), 10);
  EXPECT_EQ(list[1]["ts"].asString(), "2024-05-01 08:00:01");

  EXPECT_EQ(botex_log_list("2024-07-01 00:00:00", "2024-01-01 00:00:00").size(), 0u);
}

// ---- running values -------------------------------------------------------------------------------

TEST_F(journals_test, running_defaults_are_cached_and_persisted) {
  EXPECT_EQ(running_get_int64("A1.payload", -1), -1);
  running_set_int64("A1.payload", 7);
  EXPECT_EQ(running_get_int64("A1.payload", -1), 7);
  EXPECT_EQ(running_get_string("B1.description", "nothing special."), "nothing special.");
  running_set_string("it's.key", "it's a value");
  running_persist();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'A1.payload';"), std::vector<std::string>{"7"});
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'B1.description';"),
            std::vector<std::string>{"nothing special."});
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'it''s.key';"), std::vector<std::string>{"it's a value"});
}

TEST_F(journals_test, running_reads_stored_values_and_doubles_round_trip_exactly) {
  const double values[] = {0.1, 0.1234567, 1234.5678, 1.5e9, -2.0 / 3.0, 1e-300};
  for (std::size_t i = 0; i < std::size(values); ++i) running_set_double("d" + std::to_string(i), values[i]);
  running_persist();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'd0';"), std::vector<std::string>{"0.10000000000000001"});

  // What a later start reads: the same texts under keys that are not cached yet.
  exec("INSERT INTO running (name, value) SELECT 'again.' || name, value FROM running WHERE name LIKE 'd%';");
  for (std::size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(running_get_double("again.d" + std::to_string(i), 0), values[i]) << i;

  exec("INSERT INTO running (name, value) VALUES ('stored.int', '-42'), ('stored.junk', 'abc'), ('stored.null', NULL),"
       "('stored.text', 'OUT');");
  EXPECT_EQ(running_get_int64("stored.int", 0), -42);
  EXPECT_EQ(running_get_double("stored.junk", 5), 0);
  EXPECT_EQ(running_get_int64("stored.null", 5), 0);
  EXPECT_EQ(running_get_string("stored.null", "x"), "");
  EXPECT_EQ(running_get_string("stored.text", "IN"), "OUT");
}

TEST_F(journals_test, the_same_key_as_int64_and_text_leaves_the_text_row) {
  running_set_int64("twice", 1);
  running_set_string("twice", "text wins");
  running_persist();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'twice';"), std::vector<std::string>{"text wins"});
}

TEST_F(journals_test, running_persist_writes_in_chunks_all_or_nothing) {
  // Ten parameters per statement: the write time and four rows each, so 23 keys take six statements.
  sqlite3_limit(db_s_handle(), SQLITE_LIMIT_VARIABLE_NUMBER, 10);
  for (int i = 0; i < 23; ++i) running_set_int64(fmt::format("chunk.{:02}", i), i);
  running_persist();
  EXPECT_EQ(rows("SELECT count(*), sum(value) FROM running WHERE name LIKE 'chunk.%';"),
            std::vector<std::string>{"23|253"});

  exec("DELETE FROM running;");
  exec("CREATE TRIGGER refuse BEFORE INSERT ON running WHEN NEW.name = 'zz.refused' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  running_set_string("zz.refused", "x");
  EXPECT_EQ(failure_code([] { running_persist(); }), BE_SQLITE);
  EXPECT_EQ(rows("SELECT count(*) FROM running;"), std::vector<std::string>{"0"});
  EXPECT_EQ(running_get_int64("chunk.05", -1), 5);  // the caches are unchanged
}

TEST_F(journals_test, a_write_of_the_changes_leaves_the_table_as_a_write_of_everything) {
  exec("INSERT INTO running (name, value) VALUES ('changes.stored', 'kept');");
  EXPECT_EQ(running_get_string("changes.stored", "x"), "kept");
  running_set_int64("changes.written", 1);
  running_persist();
  // From here only what changes goes out: a set value and a default the table lacks.
  exec("DELETE FROM running WHERE name <> 'changes.stored';");
  running_set_int64("changes.set", 2);
  EXPECT_EQ(running_get_double("changes.default", 0.5), 0.5);
  running_persist_changed();
  EXPECT_EQ(rows("SELECT name, value FROM running ORDER BY name;"),
            (std::vector<std::string>{"changes.default|0.5", "changes.set|2", "changes.stored|kept"}));
  running_persist_changed();
  EXPECT_EQ(rows("SELECT count(*) FROM running;"), std::vector<std::string>{"3"});
}

// Whichever write stores a row, its ts is the UTC time of the write in SQLite's own text of it.
TEST_F(journals_test, every_running_write_stamps_its_rows_with_the_utc_time_as_sqlite_writes_it) {
  const std::pair<const char*, void (*)()> writes[] = {
      {"whole", running_persist},
      {"changed", running_persist_changed},
      {"in place", running_persist_changed_in_place},
  };
  double value = 0.5;
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    exec("UPDATE running SET ts = NULL;");
    running_set_string("stamped.first", name);
    running_set_double("stamped.second", value += 1);
    const std::string before = rows("SELECT datetime('now');").at(0);
    write();
    const std::string after = rows("SELECT datetime('now');").at(0);
    for (const std::string& ts : rows("SELECT ts FROM running WHERE name LIKE 'stamped.%';")) {
      EXPECT_EQ(rows("SELECT datetime('" + ts + "');"), std::vector<std::string>{ts});
      EXPECT_LE(before, ts);
      EXPECT_LE(ts, after);
    }
    EXPECT_EQ(rows("SELECT count(*) FROM running WHERE name LIKE 'stamped.%' AND ts IS NOT NULL;"),
              std::vector<std::string>{"2"});
  }
}

TEST_F(journals_test, a_write_in_place_ends_as_a_replace_but_keeps_the_rowids) {
  running_set_string("place.kept", "1");
  running_set_string("place.changed", "2");
  running_persist_changed();
  exec("UPDATE running SET ts = '2000-01-01 00:00:00';");
  const auto rowid_of = [](const char* name) {
    return rows(std::string("SELECT rowid FROM running WHERE name = '") + name + "';");
  };
  const auto changed_rowid = rowid_of("place.changed");

  running_set_string("place.changed", "3");
  running_set_string("place.new", "4");
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT name, value, ts > '2000-01-01 00:00:00' FROM running ORDER BY name;"),
            (std::vector<std::string>{"place.changed|3|1", "place.kept|1|0", "place.new|4|1"}));
  EXPECT_EQ(rowid_of("place.changed"), changed_rowid);

  // Rolled back, it wrote nothing and leaves its changes to the next write.
  running_set_string("place.kept", "5");
  {
    sqlite_transaction larger(db_s_handle());
    running_persist_changed_in_place();
  }
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'place.kept';"), std::vector<std::string>{"1"});
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'place.kept';"), std::vector<std::string>{"5"});
}

TEST_F(journals_test, a_write_in_place_leaves_out_what_the_rows_hold_as_committed) {
  running_set_int64("same.int", 7);
  running_set_double("same.double", 0.1);
  running_set_string("same.text", "IN");
  running_persist_changed_in_place();
  exec("UPDATE running SET ts = '2000-01-01 00:00:00' WHERE name LIKE 'same.%';");
  const auto rewritten = [] {
    return rows("SELECT name FROM running WHERE name LIKE 'same.%' AND ts > '2000-01-01 00:00:00' ORDER BY name;");
  };

  // Set again to the committed texts: nothing is written, and nothing is left to write.
  running_set_int64("same.int", 7);
  running_set_double("same.double", 0.1);
  running_set_string("same.text", "IN");
  running_persist_changed_in_place();
  EXPECT_EQ(rewritten(), std::vector<std::string>{});
  running_set_string("same.text", "OUT");
  running_persist_changed_in_place();
  EXPECT_EQ(rewritten(), std::vector<std::string>{"same.text"});

  // Written inside a larger write and set back before it commits: the row holds what the larger
  // write stored, not its committed text, so the value set back is written too.
  {
    sqlite_transaction larger(db_s_handle());
    running_set_int64("same.int", 8);
    running_persist_changed_in_place();
    running_set_int64("same.int", 7);
    running_persist_changed_in_place();
    larger.commit();
  }
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'same.int';"), std::vector<std::string>{"7"});

  // Rolled back, the write leaves its values to the next, set again or not.
  running_set_string("same.text", "IN");
  {
    sqlite_transaction larger(db_s_handle());
    running_persist_changed_in_place();
  }
  running_set_string("same.text", "IN");
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'same.text';"), std::vector<std::string>{"IN"});

  // The session exit's write stores every change, and a database opened anew is written again.
  exec("UPDATE running SET ts = '2000-01-01 00:00:00' WHERE name LIKE 'same.%';");
  running_set_double("same.double", 0.1);
  running_persist_changed();
  EXPECT_EQ(rewritten(), std::vector<std::string>{"same.double"});
  db_s_close();
  db_s_init();
  exec("UPDATE running SET ts = '2000-01-01 00:00:00' WHERE name LIKE 'same.%';");
  running_set_int64("same.int", 7);
  running_persist_changed_in_place();
  EXPECT_EQ(rewritten(), std::vector<std::string>{"same.int"});
}

// The same key as a number and as text in one write: the text's row is the one kept, also when the
// text is what the row held already.
TEST_F(journals_test, a_write_in_place_of_one_key_twice_ends_as_the_last_row) {
  running_set_string("twice.place", "text");
  running_persist_changed_in_place();
  running_set_int64("twice.place", 1);
  running_set_string("twice.place", "text");
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'twice.place';"), std::vector<std::string>{"text"});
  running_set_int64("twice.place", 2);
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'twice.place';"), std::vector<std::string>{"2"});
}

TEST_F(journals_test, changes_written_in_a_larger_write_count_once_it_commits) {
  running_persist();
  exec("DELETE FROM running;");
  running_set_string("larger.first", "a");
  {
    sqlite_transaction larger(db_s_handle());
    running_persist_changed();
  }
  EXPECT_EQ(rows("SELECT count(*) FROM running;"), std::vector<std::string>{"0"});
  {
    sqlite_transaction larger(db_s_handle());
    running_persist_changed();
    // Changed again before the commit: still to be written.
    running_set_string("larger.first", "b");
    larger.commit();
  }
  EXPECT_EQ(rows("SELECT value FROM running;"), std::vector<std::string>{"a"});
  running_persist_changed();
  EXPECT_EQ(rows("SELECT value FROM running;"), std::vector<std::string>{"b"});
}

TEST_F(journals_test, a_running_read_without_database_fails_and_caches_nothing) {
  db_s_close();
  EXPECT_EQ(failure_code([] { running_get_int64("uncached.key", 3); }), BE_SQLITE);
  db_s_init();
  exec("INSERT INTO running (name, value) VALUES ('uncached.key', '9');");
  EXPECT_EQ(running_get_int64("uncached.key", 3), 9);
}

// A key kept by its reader reads and sets the one entry of its text, whoever set it last: the plain
// functions, another kept key of the same text, another thread. Its first read is a plain one: a
// default is cached as a change, a stored value is read, and a read that fails keeps nothing.
TEST_F(journals_test, a_kept_key_sees_every_set_of_its_text) {
  const running_key<std::int64_t> kept("kept.payload");
  EXPECT_EQ(kept.get(-1), -1);
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'kept.payload';"), std::vector<std::string>{"-1"});

  const running_key<std::int64_t> same_text(std::string("kept.") + "payload");
  const std::pair<const char*, std::function<void(std::int64_t)>> setters[] = {
      {"plain", [](std::int64_t value) { running_set_int64("kept.payload", value); }},
      {"same text", [&](std::int64_t value) { same_text.set(value); }},
      {"other thread", [&](std::int64_t value) { std::thread([&] { same_text.set(value); }).join(); }},
      {"itself", [&](std::int64_t value) { kept.set(value); }},
  };
  std::int64_t value = 0;
  for (const auto& [who, set] : setters) {
    SCOPED_TRACE(who);
    set(++value);
    EXPECT_EQ(kept.get(-1), value);
    EXPECT_EQ(same_text.get(-1), value);
    EXPECT_EQ(running_get_int64("kept.payload", -1), value);
    running_persist_changed_in_place();
    EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'kept.payload';"),
              std::vector<std::string>{std::to_string(value)});
  }

  // Set before any read, it is a change like any other.
  const running_key<std::int64_t> set_first("kept.set_first");
  set_first.set(3);
  EXPECT_EQ(running_get_int64("kept.set_first", -1), 3);
  running_persist_changed_in_place();
  EXPECT_EQ(rows("SELECT value FROM running WHERE name = 'kept.set_first';"), std::vector<std::string>{"3"});

  const running_key<std::int64_t> stored("kept.stored");
  db_s_close();
  EXPECT_EQ(failure_code([&] { stored.get(3); }), BE_SQLITE);
  db_s_init();
  exec("INSERT INTO running (name, value) VALUES ('kept.stored', '9');");
  EXPECT_EQ(stored.get(3), 9);
  running_set_int64("kept.stored", 10);
  EXPECT_EQ(stored.get(3), 10);
}

}  // namespace
