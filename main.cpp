// Program entry: the converter object carries out the whole run in its
// constructor and destructor; the exit status is what the run left behind.
#include "orvelan.h"
#include "platform/system.h"
#include "run_status.h"

int main(int, char**) {
    // A standard stream closed by whoever started the run would otherwise
    // hand its number to the first file opened, and console text would go
    // into that file.
    sys::open_closed_standard_streams();
    {
        orvelan Mydem;
    }
    return run_status::get();
}
