// The converter object's life: the constructor runs the banner, the mode
// choice and one pipeline; the destructor closes, releases and signs off.
#include <initializer_list>

#include "orvelan.h"
#include "io/console.h"
#include "platform/system.h"
#include "run_status.h"

orvelan::orvelan()
    : raw_array(nullptr),
      processed_array(nullptr),
      mirror_array(nullptr),
      mirror_array2(nullptr),
      combined_array(nullptr),
      spare_space(nullptr),
      spare_bytes(0),
      filled_whole(false),
      raw_space_for_stitch(false),
      failure(),
      halted(false) {
    sys::handle_stops();
    if (!infile1.ready() || !infile2.ready() || !outfile1.ready()) {
        Halt(messages::no_file_buffers());
        return;
    }
    Write_Banner();
    console::end_line();
    console::write_text("If you wish to process a single file, enter '1'");
    console::end_line();
    console::end_line();
    console::write_text("If you wish to stitch two files together, enter '2'");
    console::end_line();
    console::end_line();

    // One typed character per attempt, the line end included; the rest of the
    // line that holds the choice is never used.
    for (;;) {
        if (!console::read_char(toggle)) {
            Halt(messages::input_ended_at_mode());
            return;
        }
        if (toggle == '1') {
            Main_Body1();
            return;
        }
        if (toggle == '2') {
            Main_Body2();
            return;
        }
        console::write_text("You must choose option 1 or 2.  Please try again");
        console::end_line();
    }
}

orvelan::~orvelan() {
    infile1.close();
    // The header reaches the file here, after every pixel; a close that
    // fails has emptied the file (or found it could not) before the line
    // says which.
    const bool was_open = outfile1.is_open();
    if (!outfile1.close() && was_open && !halted) {
        messages::show(messages::image_not_finished(outfileBuffer, outfile1.why(), outfile1.left_behind()));
        run_status::set(run_status::kEndedEarly);
    }

    // After an early end the grids that exist are not those of a finished
    // run: release whatever is there.
    if (raw_array) de_allocate(raw_array);
    if (processed_array) de_allocate2(processed_array);
    if (mirror_array) de_allocate2(mirror_array);
    if (mirror_array2) de_allocate2(mirror_array2);
    if (combined_array) de_allocate2(combined_array);
    raw_array = processed_array = mirror_array = mirror_array2 = combined_array = nullptr;
    Release_Spare_Space();

    console::write_text("Press any key to continue");
    console::end_line();
    console::wait_key();
    console::write_text("Done");
    console::end_line();
    console::flush();
}

void orvelan::Halt(const messages::fault& what) {
    // No file that looks like an image is left behind, even if the line
    // below never arrives (a console that has gone).
    outfile1.discard();
    messages::show(what);
    run_status::set(run_status::kEndedEarly);
    halted = true;
}

// A read that failed comes first: whatever a pass made of the bytes it did
// not get (no profiles, a file cut short) is no reason of its own.
bool orvelan::Stopped() {
    for (const file::in_file* in : {&infile1, &infile2}) {
        if (halted || !in->read_failed()) continue;
        failure = messages::fault();
        Halt(messages::cannot_read(in->name().c_str(), in->read_error()));
    }
    if (failure) {
        const messages::fault what = failure;
        failure = messages::fault();
        Halt(what);
    }
    return halted;
}
