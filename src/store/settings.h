// The settings store: the program's persistent key-value memory for what is taught or chosen on
// the machine (positions, option values, used flags, row ids, vision scales, current ids), kept in
// the settings database (settings_db.h) with a journal of every change.
//
// One process-wide cache, with one mutex, sits in front of the table `settings`: one entry per key,
// whatever type reads or writes it. The file stores every value as text (a number as SQLite's text
// of it), and every type reads what a get of that row reads: a value set as a number reads as its
// text at once, a text as the number SQLite finds in it, before its write is in the file and after.
// A get answers from the cache and reads the database, on the caller's thread, only the first time
// a key is asked for (an absent row caches the get's default, which every type then reads). A set
// that changes the value updates the cache at once and queues the current row and a journal row for
// the ordered writer; the caller never waits for the disk, and the file ends with the last value set.
//
// Called from any thread, without an outer lock. Each operation holds the cache's mutex for its
// whole run. Database failures of a get, a set or settings_has raise BE_SQLITE to the caller; a
// queued write that fails is logged and kept for another attempt (settings_db.h), and the program
// goes on.
//
// The cache holds every key used since the start; keys that fall out of use (those of a
// configuration label given up) are dropped with settings_forget, so that keys made from outside
// input do not pile up.
//
// Text keys that fully match the configuration's `log_options_with` expression get a debug record
// on every get and set; an invalid expression is reported once and logs nothing.
//
// A change count lets a caller keep what it worked out from its gets: every set that changes a
// cached value, every forget and every rollback moves it, and so does a load of the configuration
// (which may change which keys are logged). While it stays, every get answers what it answered
// before and logs what it logged before.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>

// True when the key has a row in `settings` or has been set; a default cached by a get does not
// count, nor does a set of that same value, which writes nothing.
bool settings_has(const std::string& key);

double settings_get_double(const std::string& key, const double& default_value);
std::int64_t settings_get_int64(const std::string& key, const std::int64_t& default_value);
std::string settings_get_string(const std::string& key, const std::string& default_value);

// A NaN is refused with BE_GENERIC and changes nothing: it has no text form in the file. A key
// handed over (a temporary) goes into the queued write without a copy.
void settings_set_double(const std::string& key, const double& value);
void settings_set_double(std::string&& key, const double& value);
void settings_set_int64(const std::string& key, const std::int64_t& value);
void settings_set_int64(std::string&& key, const std::int64_t& value);
void settings_set_string(const std::string& key, const std::string& value);
void settings_set_string(std::string&& key, const std::string& value);
// One value under two keys, as a set of the first and then one of the second would store it: a
// per-label option sets its all-labels key and its key of the label in force at every change. While
// both keys are cached, one lock of the cache and one of the writer serve both.
void settings_set_double(std::string&& first_key, std::string&& second_key, const double& value);
void settings_set_int64(std::string&& first_key, std::string&& second_key, const std::int64_t& value);
void settings_set_string(std::string&& first_key, std::string&& second_key, const std::string& value);

// Read before the gets whose answers are kept; a kept answer holds while the count is the same.
std::uint64_t settings_changes();
// How many text gets on the calling thread have written their debug record so far: an answer
// worked out while this moved came with a record that each of its gets must write again.
std::uint64_t settings_gets_logged_here();

// Every cached key: as a double when it has been read or set as one, else as an integer (all 64
// bits) likewise, else as its text; JSON null when nothing is cached.
Json::Value settings_to_json();

// Drops the cache's entries and the log filter's verdicts of the keys the test picks; their
// rows stay in the file and the next get reads them again. An entry whose write is not in the file
// yet is kept, so that no get reads a row older than the last set.
void settings_forget(const std::function<bool(const std::string& key)>& picks);

// Throws away the changes of the last `seconds` seconds: makes one more attempt at the queued
// writes, empties the cache and rolls the database back, then writes the default rows
// again. Every other get and set waits until it is done. BE_SQLITE on a database failure, also
// when queued writes cannot be stored first (nothing is rolled back then and the cache stays).
void settings_rollback(std::uint32_t seconds);
