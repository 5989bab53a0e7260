// Code written before the header moved under hello/ includes it bare, and
// links hello::records_compat (pkg-config: hello-records-compat).
#include "records.h"

bool legacyRead(std::istream& in, adat& d) {
    Statusz s = abnorm;
    xread(in, s, d);
    return s == norm;
}
