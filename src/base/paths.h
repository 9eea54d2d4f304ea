// The installation's directories: home (program data such as translations and the library
// folder), work (the model's configuration and databases), temp and output (logs and produced
// files). paths_setup computes them once at the start of the boot, after the model is selected;
// afterwards they are read without a lock from any thread.
//
// On Linux the machine-wide data folder is $PROGRAMDATA, else $XDG_DATA_HOME, else
// ~/.local/share; the temporary folder is $TMPDIR, else /tmp.
#pragma once

#include <boost/filesystem/path.hpp>
#include <json/value.h>

#include <string>

// std::runtime_error "I cannot create this basic path." when a directory cannot be created.
void paths_setup();

boost::filesystem::path path_system();  // home: $ZUBAL_HOME_PATH, else the parent of path_bin
boost::filesystem::path path_work();    // <data folder>/<long model key>
boost::filesystem::path path_temp();    // <temporary folder>/<long model key>
boost::filesystem::path path_output();  // the same as path_temp; holds "logs"
boost::filesystem::path path_lib();     // home/lib
boost::filesystem::path path_bin();     // the directory of the running executable

// {"path_bin()": ..., "path_inst()": ..., "path_lib()": ..., "path_output()": ...,
//  "path_system()": ..., "path_temp()": ..., "path_work()": ...}
Json::Value paths_to_json();
std::string paths_info();

// The two system folders the per-model paths lie below, read from the environment on every call:
// the machine-wide data folder and the temporary folder ($TMPDIR, else /tmp). Neither is created.
boost::filesystem::path machine_data_folder();
boost::filesystem::path system_temp_folder();
