// The process's exit status: 0 for a finished image, 1 for a run that ended
// early. The converter sets it; main returns it once the converter is gone.
#ifndef ORVELAN_RUN_STATUS_H
#define ORVELAN_RUN_STATUS_H

namespace run_status {

constexpr int kFinished = 0;
constexpr int kEndedEarly = 1;

void set(int status);
int get();

}  // namespace run_status

#endif
