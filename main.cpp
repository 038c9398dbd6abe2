// Program entry: the converter object carries out the whole run in its
// constructor and destructor; the exit status is what the run left behind.
#include "orvelan.h"
#include "run_status.h"

int main(int, char**) {
    {
        orvelan Mydem;
    }
    return run_status::get();
}
