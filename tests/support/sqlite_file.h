// Reads an SQLite file the way an outside tool would, through a connection of its own, so that a
// test sees what really reached the file.
#pragma once

#include <boost/filesystem/path.hpp>
#include <sqlite3.h>

#include <string>
#include <vector>

using sqlite_rows = std::vector<std::vector<std::string>>;

// Every row of the query, NULL columns as "NULL". Fails the test (gtest ADD_FAILURE) and returns no
// rows when the file cannot be read.
sqlite_rows sqlite_query(const boost::filesystem::path& file, const std::string& sql);
// The same on a connection the test holds.
sqlite_rows sqlite_query(sqlite3* db, const std::string& sql);
// The first column of the first row, or "" when there is none.
std::string sqlite_scalar(const boost::filesystem::path& file, const std::string& sql);
