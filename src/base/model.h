// The machine model this process drives, chosen once at start from the name the program was
// started under ("tx50a", or "txany" with the model in the environment variable TXANY).
//
// The model id is written at start-up before other threads exist and read without a lock from
// every thread afterwards. Failures are std::runtime_error, not botex: they happen before logging.
#pragma once

#include <map>
#include <string>

// Model key ("tx50a", "tx50a_cpk") to model id; 18 rows, case-sensitive.
const std::map<std::string, int>& model_key_ids();
// Model id to short key ("50a") and to long key ("progent-tx50a"); 9 rows each.
const std::map<int, std::string>& model_short_keys();
const std::map<int, std::string>& model_long_keys();

// The name the program was started under, as main received it (argv[0]); the stem of its file
// name is the model key. Set by main before machine_code_init.
void machine_set_executable(const std::string& argv0);
// The full path of the running executable (the running image when no name was set).
std::string machine_executable_path();

// Selects the model from the executable's stem; std::runtime_error "bad key <key>;" when unknown.
void machine_code_init();
int machine_code();                  // 0 before selection
std::string machine_code_s();        // "50a"
std::string machine_model();         // "progent-tx50a"
std::string machine_model_s();       // "-tx50a"
std::string machine_exec();          // "tx50a"
std::string machine_model_norm();    // the display name, "n/a" when there is none
int machine_agent_code();            // the distributor of this build; 0 in the standard build

// The display name of a model id for a distributor: agent code 5 shows its own names for tx30 and
// the tx50 family; every other model, and every other agent code, shows the long key; "n/a" for an
// id without a model. machine_model_norm is this for the selected model and the build's agent code.
std::string model_display_name(int id, int agent_code);
