// Teaches the simulated machine of a model the positions it comes with (simulated_machine.h), in
// the model's settings file in the work directory that PROGRAMDATA names, where they are not taught
// yet; scripts/run runs it before the program starts. Prints each position it stores. A model the
// simulated machine is not offered as ends it with status 2, any failure with status 1, each with
// its message.
//
//   teach_positions <model key>
#include "simulated_machine.h"

#include "base/botex.h"
#include "base/debug.h"

#include <iostream>

int main(int argc, char** argv) {
  const char* model = simulated_model_argument("teach_positions", argc, argv);
  if (!model) return 2;
  // The store's records go to the terminal, which needs its warnings and errors only.
  log_set_severity(static_cast<int>(bot_severity::warning));
  try {
    with_settings_of(model, [] {
      for (const taught_position& taught : teach_untaught_positions())
        std::cout << "Taught " << taught.node << ": " << taught.position << "\n";
    });
  } catch (...) {
    std::cerr << "teach_positions: " << current_failure_text().value_or("unknown failure") << "\n";
    return 1;
  }
  return 0;
}
