// Prints the environment of the simulated machine (simulated_machine.h) as the model given runs on
// it, one "key=value" line each, for scripts/run to take where its own environment sets the key
// not; refuses a model the simulated machine is not offered as, naming those it is, with status 2.
//
//   simulated_environment <model key>
#include "simulated_machine.h"

#include <iostream>

int main(int argc, char** argv) {
  if (!simulated_model_argument("simulated_environment", argc, argv)) return 2;
  for (const auto& [key, value] : simulated_environment()) std::cout << key << "=" << value << "\n";
  return std::cout.flush() ? 0 : 1;
}
