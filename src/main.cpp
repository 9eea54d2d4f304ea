// The program: txany, and one link per model key. The model comes from the name it was started under.
#include "debug.h"
#include "instance_lock.h"
#include "model.h"
#include "paths.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
  if (const int locked = instance_lock(); locked != INSTANCE_LOCKED) {
    std::cerr << instance_refusal_message(locked);
    return 255;
  }
  machine_set_executable(argc > 0 ? argv[0] : "txany");
  try {
    machine_code_init();
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 255;
  }
  try {
    paths_setup();
    log_init();
    BOT_LOG(info) << "Model: " << machine_model();
    std::cout << "Model: " << machine_model() << '\n' << "Paths: " << paths_info() << '\n';
    log_shutdown();
  } catch (const botex& e) {
    std::cerr << "Bot Exception: " << botex_message(e) << '\n';
    return 255;
  } catch (const std::exception& e) {
    std::cerr << "Std Exception: " << e.what() << '\n';
    return 255;
  }
  return 0;
}
