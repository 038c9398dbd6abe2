// The converter: one object that owns the DEM and TGA streams, the byte grids
// and the counts of a run, and whose constructor carries out the whole run.
#ifndef ORVELAN_H
#define ORVELAN_H

#include <cstddef>
#include <cstdint>

#include "io/file.h"
#include "io/messages.h"

namespace limits {
// Raw and combined rows are 1500 bytes, counted from 1, and the image-ordered
// tables run to row 1500: at most 1499 samples per profile and 1499 columns.
constexpr int kRowBytes = 1500;
constexpr int kTableRows = kRowBytes + 1;
constexpr int kMaxSamples = kRowBytes - 1;
// Gray levels 0..254 are elevations; 255 marks a cell without one.
constexpr unsigned char kTopGray = 254;
constexpr unsigned char kVoid = 255;
// Name buffers hold 39 typed characters and the zero byte; a longer typed
// name is refused.
constexpr int kNameBuffer = 40;
// Record A opens with a 144-byte file name field; `name` has room for it.
constexpr int kNameField = 144;
constexpr int kQuadName = 150;
// Number tokens are cut at 22 characters (a D24.15 real with its sign is
// 22), string tokens at 52 (accuracy code and three E12.6 values).
constexpr int kNumberToken = 22;
constexpr int kStringToken = 52;
// A TGA header of 18 bytes and a colour map of 256 three-byte entries.
constexpr int kTgaHeaderBytes = 18;
constexpr int kColourMapEntries = 256;
constexpr int kTgaPrologueBytes = kTgaHeaderBytes + 3 * kColourMapEntries;  // 786
}  // namespace limits

// A map of the fixed names whose meaning their spelling does not give:
//   Main_Body1, Main_Body2 the pipelines of mode 1 (one DEM) and mode 2 (two
//                          DEMs stitched side by side).
//   rows, rows2            the number of profiles of the first and second
//                          DEM (the standard's columns of profiles): the
//                          image's width, one column per profile.
//   array_limit, array_limit2
//                          the longest profile's number of elevations: the
//                          image's height, one row per sample position (in
//                          mode 2, the height once the repair has dropped a
//                          row).
//   Common_Functions       the header pass over record A: the report, the
//                          gray scale (maxelev, elevrange, colormap_slope,
//                          colormap_intercept), the quad name and `rows`; it
//                          leaves the input at the first profile's count of
//                          elevations. Find_Position is its silent twin.
//   More_Common_Functions  the import: back to the first profile, every
//                          elevation into raw_array as a gray level
//                          (WriteImageData), then rotated into
//                          processed_array.
//   raw_array              one row per profile, cells 1 to array_limit.
//   processed_array, mirror_array, mirror_array2
//                          one row per sample position, one cell per profile;
//                          mirror_array is the image, row 1 at the bottom
//                          and profile 1 at the left (processed_array holds
//                          the profiles right to left).
//   combined_array         both mirror grids side by side (mode 2).
//   allocate(t, rows, columns)
//                          rows 0 to `rows` of `columns` bytes: the raw grid
//                          (a row of 1500 bytes per profile) and the
//                          combined grid. de_allocate, which serves the raw
//                          grid, keeps its space for a grid made later: the
//                          image grid in mode 1, the stitched grid in mode 2.
//   allocate2(t, columns, rows)
//                          rows 0 to `columns` (1500) of `rows` + 1 bytes:
//                          the processed and mirror grids. de_allocate2
//                          gives a grid's space back.
//   WriteHeaderData(outfile1, r, c)
//                          `r` is the height (array_limit), `c` the width
//                          (rows); Write_to_File's array_limit3 and rows3
//                          are the same two.
//   tempInteger, tempFloat, temp_character
//                          scratch for values read only to be passed over.
//   name                   record A's 144-byte file name field, the quad
//                          name, trimmed for the report.
//   toggle                 the mode character, '1' or '2'.
class orvelan {
public:
    orvelan();
    ~orvelan();
    orvelan(const orvelan&) = delete;
    orvelan& operator=(const orvelan&) = delete;

    // Dialogue and the run's life (control/)
    void Write_Banner();
    void OpenForInput(file::in_file& someFile, char* infileBuffer);
    void OpenForOutput(file::out_file& otherFile, char* outfileBuffer);
    void Main_Body1();
    void Main_Body2();
    // Ends the run early (control/converter.cpp): the fault's line on
    // standard error, exit status 1, and an output file left empty.
    void Halt(const messages::fault& what);
    // Ends the run with a failed read of either DEM, or else with the fault
    // that the last step recorded in `failure`, if there is one; true once
    // the run has ended, whatever ended it.
    bool Stopped();
    // Checks shared by both pipelines (control/checks.cpp); each ends the
    // run early when it fails.
    void Check_Profile_Count(const char* file_name, std::int16_t count);
    void Check_Longest_Profile(const char* file_name, std::int16_t longest);
    void Check_Stitch_Height(const char* file_name, std::int16_t height);
    void Reopen(file::in_file& somefile, const char* file_name);
    void Finish_Image();

    // Token reader (dem/tokens.cpp)
    std::int16_t next_integer(file::in_file& infile1);
    double next_float(file::in_file& infile1);
    char next_string(file::in_file& infile1);
    unsigned char ReadOneByte(file::in_file& someFile);

    // Header pass (dem/header.cpp)
    void Common_Functions(file::in_file& somefile, std::int16_t& rows);
    void Get_Namefield(file::in_file& infile1);
    void Discard_Nineteen(file::in_file& infile1);
    void Write_Statistics(file::in_file& infile1, std::int16_t& elevrange, std::int16_t& maxelev);
    void Calculate_Slope(std::int16_t elevrange, float& colormap_slope, float& colormap_intercept,
                         std::int16_t maxelev);
    void Find_rows(file::in_file& infile1, std::int16_t& rows);
    void Find_Position(file::in_file& infile1);
    // Items 14 and 15 of record A: the bytes after the profile count, then
    // the first profile's row and column numbers, wherever the first profile
    // is found. Records in `failure` a file of `profiles` > 0 that holds no
    // first profile, or whose profile count stands in bytes 859 to 864 as
    // another number than its fields give.
    void Find_First_Profile(file::in_file& infile1, std::int16_t profiles);

    // Profile passes (dem/profiles.cpp). Each records in `failure` a file
    // that ends inside one of its `rows` profiles, and WriteImageData a
    // profile longer than a row holds; neither reads further.
    std::int16_t FindMaxColumn(file::in_file& infile1, std::int16_t rows);
    void WriteImageData(file::in_file& infile1, std::int16_t rows, float colormap_slope,
                        float colormap_intercept, unsigned char** raw_array,
                        std::int16_t array_limit);
    void More_Common_Functions(file::in_file& somefile, std::int16_t rows,
                               std::int16_t& array_limit);
    // A profile's header: fields 3 to 9 (the number of elevations, then
    // column count, x, y, datum, minimum and maximum, read and dropped), or
    // fields 1 to 9 with the row and column numbers first. Each returns the
    // number of elevations; `whole` is false when the last field would begin
    // at the end of the file.
    std::int16_t Read_Profile_Fields_3_To_9(file::in_file& infile1, bool& whole);
    std::int16_t Read_Profile_Header(file::in_file& infile1, bool& whole);

    // Grid store (grid/store.cpp). Each of the first two returns false when
    // memory ran out. A grid's rows lie side by side in one stretch of
    // address space, whose pages the system provides as rows are first
    // touched; rows start unset, and a pass reads no cell that it or an
    // earlier pass (or a void fill) has not written.
    bool allocate(unsigned char** tempArray, std::int16_t rows, std::int16_t columns);
    bool allocate2(unsigned char** tempArray, std::int16_t columns, std::int16_t rows);
    void de_allocate(unsigned char** tempArray);
    void de_allocate2(unsigned char** tempArray);
    // A grid's table of row references, every entry empty.
    unsigned char** New_Table(int entries);
    // Rows 0 to `last_row` of `row_bytes` each (`own` bytes in all) in space
    // of `reserve` bytes: the raw grid's, when it was released and suits
    // them, else new.
    bool Lay_Out_Rows(unsigned char** table, int last_row, std::size_t row_bytes, std::size_t own,
                      std::size_t reserve);
    // Every cell of rows `first` to `last` void (255), each row whole; none
    // when `last` is below `first`.
    void Void_Rows(unsigned char** tempArray, int first, int last);
    // Grid creation; each records in `failure` memory that cannot be had,
    // and makes rows 0 to `void_rows` void (none for kNoVoidRows). A grid of
    // 1500-byte rows for entries 0 to `last_row`: the raw grid (one row per
    // profile) and the stitched grid (one row per image row). A grid of 1501
    // rows of `profiles` + 1 cells: the processed and image-ordered grids
    // (one row per sample position).
    static constexpr int kNoVoidRows = -1;
    void Make_Grid_Of_1500_Byte_Rows(unsigned char**& slot, std::int16_t last_row, int void_rows);
    void Make_Grid_Of_1501_Rows(unsigned char**& slot, std::int16_t profiles, int void_rows);
    // An image-ordered grid of a stitch's half, void where its repair reads
    // before anything writes: rows 0 to `longest` + 1.
    void Make_Stitch_Image_Grid(unsigned char**& slot, std::int16_t profiles, std::int16_t longest);
    // The raw and processed grids, sized by the first file's profile count.
    void Make_Import_Grids();
    // Huge pages for the processed grid's rows up to the longest profile,
    // where those rows are many enough to use them.
    void Fit_Processed_Grid_Pages(std::int16_t longest);
    // Gives back the space a released raw grid left, if no grid took it.
    void Release_Spare_Space();

    // Orientation (grid/transforms.cpp)
    void rotate_array(unsigned char** raw_array, unsigned char** processed_array,
                      std::int16_t array_limit, std::int16_t rows);
    void reflect_array(unsigned char** processed_array, unsigned char** some_array,
                       std::int16_t array_limit, std::int16_t rows);

    // Edge repair (grid/repair.cpp)
    void Chop_First_Row(unsigned char** some_array, std::int16_t rows, std::int16_t& array_limit);
    std::int16_t Find_Lead_Index(unsigned char** some_array, std::int16_t i, std::int16_t rows);
    std::int16_t Find_Lag_Index(unsigned char** some_array, std::int16_t i, std::int16_t rows,
                                std::int16_t first_index);
    void Stretch_Lead_End(unsigned char** some_array, std::int16_t rows, std::int16_t lead_index,
                          std::int16_t i);
    void Stretch_Lag_End(unsigned char** some_array, std::int16_t rows, std::int16_t lag_index,
                         std::int16_t i);

    // TGA writer (tga/writer.cpp)
    void WriteHeaderData(file::out_file& outfile1, std::int16_t r, std::int16_t c);
    void Write_to_File(file::out_file& outfile1, std::int16_t array_limit3, std::int16_t rows3,
                       unsigned char** some_array);

    // Data: the five grid slots and the spare grid space, the counts and
    // scratch values, the gray-scale factors, the name buffers and the quad
    // name, the mode character and the three streams, in that order.
    unsigned char** raw_array;
    unsigned char** processed_array;
    unsigned char** mirror_array;
    unsigned char** mirror_array2;
    unsigned char** combined_array;
    // The space of the released raw grid, until the next grid takes it.
    unsigned char* spare_space;
    std::size_t spare_bytes;
    // Set while the import grids are made: their space is laid out for huge
    // pages.
    bool filled_whole;
    // Set by the stitch: the raw grid's space, once released, waits for the
    // stitched grid, whose rows are as long, so that the pages the imports
    // wrote serve its rows as they stand; the second image grid, at most
    // half its size, takes new space.
    bool raw_space_for_stitch;
    std::int16_t tempInteger;
    std::int16_t array_limit;
    std::int16_t maxelev;
    std::int16_t elevrange;
    std::int16_t rows;
    std::int16_t rows2;
    std::int16_t array_limit2;
    float colormap_slope;
    float colormap_intercept;
    float tempFloat;
    char infileBuffer[limits::kNameBuffer];
    char infileBuffer2[limits::kNameBuffer];
    char outfileBuffer[limits::kNameBuffer];
    char name[limits::kQuadName];
    char temp_character;
    char toggle;
    file::in_file infile1;
    file::in_file infile2;
    file::out_file outfile1;

    // What went wrong in a step of dem/ or grid/, which end no run
    // themselves: the pipeline's next Stopped() ends the run with it.
    messages::fault failure;
    // Set once a run has ended early; every later step of the pipelines is
    // skipped and the destructor only cleans up.
    bool halted;
};

#endif
