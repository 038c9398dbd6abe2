// The process's exit status, kept apart from the console: what a run leaves
// behind for the shell that started it.
#include "run_status.h"

namespace run_status {
namespace {

int status = kFinished;

}  // namespace

void set(int value) { status = value; }
int get() { return status; }

}  // namespace run_status
