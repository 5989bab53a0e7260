// Code written before the header moved under hello/ includes it bare.
#include "records.h"

bool legacyRead(std::istream& in, adat& d) {
    Statusz s = abnorm;
    xread(in, s, d);
    return s == norm;
}
