#include <hello/records.h>

#include <sstream>

// The consumer's own header of that name (own/records.h): hello::records
// puts only include/ on the include path, so it is not shadowed.
#include "records.h"
#ifndef CONSUMER_OWN_RECORDS_H
#error "the consumer's own records.h is shadowed by the record library's"
#endif

bool legacyRead(std::istream& in, adat& d);

int main() {
    std::istringstream in("alma 3 250 1500\nkorte 2 100 900\n");
    adat d;
    Statusz s = abnorm;
    xread(in, s, d);
    if (s != norm || d.faj != "alma" || d.koltseg != 1500) return 1;
    return legacyRead(in, d) && d.faj == "korte" && consumerRecordCount() == 2 ? 0 : 1;
}
