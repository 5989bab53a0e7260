// Item records read from text data files.
//
// A caller makes an unopened std::ifstream, an adat and a Statusz, opens the
// file with fajlopen and then calls one reader per record on that stream:
//
//     std::ifstream f;
//     adat d;
//     Statusz s = norm;
//     fajlopen("targyak.txt", f);
//     for (xread(f, s, d); s == norm; xread(f, s, d)) {
//         // use d
//     }
//
// The routines keep nothing between calls; the caller owns the stream, the
// record and the status.

#ifndef HELLO_RECORDS_H
#define HELLO_RECORDS_H

#include <fstream>
#include <istream>
#include <string>

// Read status ("state"): norm, a record was read; abnorm, nothing was read
// (end of input, a DOS end-of-file mark, a stream not in a good state, or a
// read error).
enum Statusz { norm = 0, abnorm = 1 };

// One item record ("data"). In a record line the fields stand in the order
// kind, pieces, value, cost.
struct adat {
    std::string faj;  // kind, byte for byte as the file holds it
    int ertek = 0;    // value
    int darab = 0;    // pieces
    int koltseg = 0;  // cost
};

// Opens the data file fname for input in text mode ("file open"). When it
// cannot be opened (missing, unreadable, a folder, an empty name, f already
// open, or open throws because f's exception mask asks for failbit) it
// writes "Nincs ilyen f\xE1jl " ("no such file") to standard error, waits for
// one non-blank character on standard input and ends the process with exit
// status 2 (standard input ending, or failing under std::cin's exception
// mask, ends the wait too); it returns only with f open. f's exception mask
// stays as it was.
void fajlopen(std::string fname, std::ifstream& f);

// Both readers, on every call:
// - The status is abnorm, the record untouched, when no record is read: at
//   the end of input or at a DOS end-of-file mark (0x1A) where a record would
//   start, the stream gets eofbit and failbit; on a stream not in a good
//   state, failbit. The mark is not consumed.
// - A read error (the stream buffer throws) sets badbit and gives abnorm
//   with the record untouched, whatever part of the record was read.
// - A record that ends the input is stored, the status set to norm, and then
//   eofbit set; a record followed by more input leaves the stream good.
// - The stream's exception mask is honoured as the standard extractors do:
//   a call throws std::ios_base::failure when the flags it leaves meet the
//   mask, with the status and the record already final; a read error is
//   rethrown as the buffer threw it, only when the mask holds badbit.
// The stream is left right after the record; a tied output stream is flushed
// before the first byte is read.

// Reads one line in the fixed-column layout into df:
//     offset  0, 10 characters  faj      (trailing blanks kept)
//     offset 10,  2 characters  darab
//     offset 12,  4 characters  ertek
//     offset 16, to the line end koltseg
// The line feed is consumed; one CR before it is dropped. sf becomes norm
// when a line was read. A line shorter than 16 characters stores the fields
// that start within it and then throws std::out_of_range; the line is
// consumed. The flags are set first, so with eofbit in the mask a short last
// line without a line feed throws std::ios_base::failure instead.
//
// An overload of the C library's fread, told apart by its parameters.
void fread(std::istream& f, Statusz& sf, adat& df);

// Reads one record in the space-separated layout into dt: kind, pieces and
// value each ended by one space, cost ended by a line feed. st becomes norm
// when a record was read. Fields that the input ends before are set to an
// empty kind and 0.
void xread(std::istream& t, Statusz& st, adat& dt);

#endif
