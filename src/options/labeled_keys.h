// The labeled setting keys: values kept in the settings store for all configuration labels
// ("<stem>&*") and for one label ("<stem>&<label>"), the label in force being the setting that the
// option machine_io_label shows and sets, and the dotted keys of the medium flow ("io.<label>.io").
// The per-label options read and write through them, and so do the machine's objects (slots,
// sockets, the medium flow).
//
// Called from any thread, holding no lock around the store: each store access is atomic, a labeled
// read or write is three of them (the label, then the two keys). Failures are the settings store's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The setting that holds the configuration label in force, and the label while it holds none. The
// option of that name keeps the same setting with the same default (options.cpp checks both).
inline constexpr const char* machine_io_label_setting = "machine_io_label";
inline constexpr const char* machine_io_label_default = "S1";
// The configuration label in force.
std::string machine_io_label_in_force();

// A label is part of every per-label key, held in memory and written into each journal row, so the
// label setting takes at most this many characters and no control character.
inline constexpr std::size_t machine_io_label_limit = 64;
bool machine_io_label_acceptable(const std::string& label);
// Drops the settings store's memory of the keys of every label but the one in force: per-label keys
// "<stem>&<label>" and medium-flow keys "io.<label>. ... .io". Their rows stay in the file. A key
// whose write is not in the file yet stays until a later call.
void forget_keys_of_other_labels();

// "<stem>&<label>" with every "&" removed from both parts.
std::string labeled_key(std::string_view stem, std::string_view label);
// The parts joined with "." after every "." is removed from each.
std::string join_with_dot(std::initializer_list<std::string_view> parts);
// Appends the part as join_with_dot takes it, every "." removed.
void append_without_dots(std::string& key, std::string_view part);

// Per-label reads: "<stem>&*" with the default, then "<stem>&<machine_io_label>" over that result.
std::int32_t get_labeled_int(std::string_view stem, std::int32_t fallback);
std::int64_t get_labeled_int64(std::string_view stem, std::int64_t fallback);
double get_labeled_double(std::string_view stem, double fallback);
std::string get_labeled_string(std::string_view stem, const std::string& fallback);
bool get_labeled_bool(std::string_view stem, bool fallback);
// The same under the label given: for a caller that reads many keys at one moment and the label
// once for all of them.
std::int64_t get_labeled_int64(std::string_view stem, std::int64_t fallback, std::string_view label);
bool get_labeled_bool(std::string_view stem, bool fallback, std::string_view label);
// Per-label writes: the value under "<stem>&*", then under "<stem>&<machine_io_label>".
void set_labeled_int(std::string_view stem, std::int32_t value);
void set_labeled_int64(std::string_view stem, std::int64_t value);
void set_labeled_double(std::string_view stem, double value);
void set_labeled_string(std::string_view stem, const std::string& value);
void set_labeled_bool(std::string_view stem, bool value);
