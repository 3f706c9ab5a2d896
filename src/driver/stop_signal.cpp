// stop_signal and its handler.
#include "driver/stop_signal.hpp"

namespace sorvek {

// A handler may interrupt the program anywhere; volatile sig_atomic_t is a type it can portably
// write while the interrupted code reads it.
volatile std::sig_atomic_t stop_signal = 0;

void on_stop_signal(int sig) {
  if (stop_signal == 0 && (sig == SIGINT || sig == SIGTERM)) stop_signal = sig;
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace sorvek
