#include <sstream>

#include "records.h"

int main() {
    std::istringstream in("alma 3 250 1500\n");
    adat d;
    Statusz s = abnorm;
    xread(in, s, d);
    return s == norm && d.faj == "alma" && d.koltseg == 1500 ? 0 : 1;
}
