// hello: writes the greeting line and ends with status 0.
//
// The record routines of records.cpp are linked into this program for code
// that reads item data files; main itself does not call them.

#include <iostream>

using namespace std;

int main() {
    cout << "Hello world!" << endl;
    // endl flushed the line, so a full device or a closed standard output has
    // already failed the stream here. Say so rather than report success.
    if (!cout) {
        cerr << "Kimeneti hiba" << endl;
        return 1;
    }
    return 0;
}
