#include <hello/records.h>

#include <sstream>

bool legacyRead(std::istream& in, adat& d);

int main() {
    std::istringstream in("alma 3 250 1500\nkorte 2 100 900\n");
    adat d;
    Statusz s = abnorm;
    xread(in, s, d);
    if (s != norm || d.faj != "alma" || d.koltseg != 1500) return 1;
    return legacyRead(in, d) && d.faj == "korte" ? 0 : 1;
}
