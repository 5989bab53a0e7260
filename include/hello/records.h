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

// Read status ("state"): norm, a record was read; abnorm, nothing was left to
// read (end of input, or a stream that was not in a good state).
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
// open) it writes "Nincs ilyen f\xE1jl " ("no such file") to standard error,
// waits for one non-blank character on standard input and ends the process
// with exit status 2; it returns only with f open.
void fajlopen(std::string fname, std::ifstream& f);

// Reads one line in the fixed-column layout into df:
//     offset  0, 10 characters  faj      (trailing blanks kept)
//     offset 10,  2 characters  darab
//     offset 12,  4 characters  ertek
//     offset 16, to the line end koltseg
// The line feed is consumed; one CR before it is dropped. sf becomes abnorm,
// with df untouched, when no line is left; otherwise norm. A line shorter
// than 16 characters stores the fields that start within it and then throws
// std::out_of_range for the first one that does not (the line is consumed).
//
// An overload of the C library's fread, told apart by its parameters.
void fread(std::istream& f, Statusz& sf, adat& df);

// Reads one record in the space-separated layout into dt: kind, pieces and
// value each ended by one space, cost ended by a line feed. st becomes abnorm,
// with dt untouched, when no character is left to read or the stream is not in
// a good state; otherwise norm. Fields that the input ends before are set to
// an empty kind and 0.
void xread(std::istream& t, Statusz& st, adat& dt);

#endif
